// The actions on another person against the development service, chosen in
// the profile card's "more" menu: asking a stranger to be friends, blocking
// and unblocking, a friend answer that is not sent once the relationship
// changed, and the card's layouts that load (docked) or do not (preview).
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/people/user_action_context.h"
#include "ui/people/user_context_actions.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Passed to the waits for the service's answers, and to await() where a test calls the state
// directly.
constexpr int kActionWait = 15000;

// The tests drive a real client in two ways: through the card's menu with openCard, openMore and
// choose in that order, or by building the menu actions themselves. Results are checked from three
// sides: relationship() reads the client's state, count() the client's own request log, and
// bodyKeysOf() the service's log.
class UserActionRulesFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a service that may not be there.
    if (HasFatalFailure()) return;
    // The state starts signed out because the sign-in below goes through the service with the demo
    // account, and it loads the texts because menu rows are compared by their translated labels.
    h = std::make_unique<WidgetFixture>(
        WidgetFixtureOptions{.state = {.signedIn = false, .texts = true, .service = service}});
    h->root.initialize();
    h->root.signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(h->root.state->session().signedIn());
    ASSERT_TRUE(h->root.waitForReady());
    // The window owns the page as its parent. It serves as the anchor for popovers and as the
    // parent of cards that tests build directly.
    page = new QWidget(h->window.get());
    h->show(page);
  }
  // Destroys the window and the client's state; page goes with them as a child of the window and
  // is not deleted separately.
  void TearDown() override { h.reset(); }

  KivoraState& s() { return *h->root.state; }
  // Keys are method and path as the client writes them, such as "GET /relationships", without the
  // "/api/v1" prefix that the service's log carries.
  int count(const QString& request) const { return static_cast<int>(h->root.requests().count(request)); }
  // The names of the body members of each such request (the log keeps no
  // values); the service's answer shows whom the value named.
  std::vector<Json> bodyKeysOf(const char* method, const std::string& path) {
    // One element for each matching request, so the size of the result is also the number of such
    // requests. An entry without "body_keys" adds a null rather than being dropped.
    std::vector<Json> out;
    for (const Json& r : service->requestLog())
      if (r.value("method", std::string()) == method && r.value("path", std::string()) == path)
        out.push_back(r.value("body_keys", Json()));
    return out;
  }
  QString relationship(const char* id) {
    // The inputs are gathered anew on every call, so a wait that polls this sees each change of
    // the state. An empty string means there is no relationship.
    return relationshipType(userActionInputs(s().session(), s().community(), s().navigation(), s().voice()),
                            QString::fromLatin1(id));
  }
  // Opens the popover card of the person and its "more" menu; the labels of
  // that menu's rows.
  UserProfileCard* openCard(const char* id, const char* username) {
    // The popover's task is detached, so the test goes on to use the card while it is open.
    detach(showUserPopover(QPointer<QWidget>(page), profileCardDeps(s()),
                           User(Json{{"id", id}, {"username", username}}), QRectF(40, 40, 32, 32)),
           "test popover");
    h->settle();
    UserProfileCard* card = nullptr;
    // EXPECT is used because ASSERT can't return from a function with a result. Callers must check
    // for null, and after a timeout the card may be there without its profile.
    EXPECT_TRUE(waitUntil(
        [&] {
          card = h->window->findChild<UserProfileCard*>();
          return card && card->loaded().has_value();
        },
        kActionWait));
    return card;
  }
  QStringList openMore(UserProfileCard* card) {
    QWidget* more = nullptr;
    // The row built again for the arrived profile shows at the next turn.
    EXPECT_TRUE(waitUntil(
        [&] {
          // A row that was replaced can still be among the children for a moment, hence the
          // visibility test. isVisibleTo(card) asks about the button relative to the card,
          // whatever the state of the windows above it.
          for (QWidget* w : card->findChildren<QWidget*>(QStringLiteral("user-card-more")))
            if (w->isVisibleTo(card)) more = w;
          return more != nullptr;
        },
        kActionWait));
    // The failed wait above is already recorded but doesn't stop the function, so the null button
    // must not reach the click.
    if (!more) return {};
    QTest::mouseClick(more, Qt::LeftButton);
    h->settle();
    QStringList out;
    // panel(0) is the menu's first panel, so rows of submenus are not listed. With no active menu
    // the result is an empty list, which then fails the caller's comparison.
    if (KMenuHost* host = KMenuHost::active())
      for (KMenuItem* r : host->panel(0)->findChildren<KMenuItem*>()) out << r->label();
    return out;
  }
  // Needs a menu left open by openMore. Rows are found by translated label, so the key is
  // translated first.
  void choose(const QString& key) {
    KMenuHost* host = KMenuHost::active();
    ASSERT_NE(host, nullptr);
    for (KMenuItem* r : host->panel(0)->findChildren<KMenuItem*>())
      if (r->label() == h->root.state->t(key)) {
        QTest::mouseClick(r, Qt::LeftButton);
        h->settle();
        // Leaves at once, because the click can close the menu and settling can destroy the rows
        // that the loop's list still points to.
        return;
      }
    // FAIL ends this helper but not the test that called it; a following wait would then fail as
    // well.
    FAIL() << "no row " << key.toStdString();
  }
  // Translates the keys in the order given, so comparing the result with openMore checks the order
  // of the rows too, and that there are no extra ones.
  QStringList texts(const QStringList& keys) {
    QStringList out;
    for (const QString& k : keys) out << h->root.state->t(k);
    return out;
  }

  std::unique_ptr<WidgetFixture> h;
  QWidget* page = nullptr;
};

TEST_F(UserActionRulesFlows, AStrangerIsAskedToBeFriendsFromTheCardsMoreMenu) {
  UserProfileCard* card = openCard(demo::kSofiaId, "sofia");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(openMore(card), texts({"viewFullProfile", "addFriend", "copyId", "block", "report"}));
  // Signing in has already read the list, so the later check is made against this number instead
  // of against zero.
  const int reads = count(QStringLiteral("GET /relationships"));
  choose(QStringLiteral("addFriend"));
  ASSERT_TRUE(waitUntil([&] { return relationship(demo::kSofiaId) == QLatin1String("outgoing"); }, kActionWait));
  // The service logs the full path, hence the prefix. Exactly one request must have been made,
  // with "username" as the only member of its body.
  const std::vector<Json> asked = bodyKeysOf("POST", "/api/v1/relationships");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Json::array({"username"})) << "asked by user name, which named Sofia";
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /relationships")) == reads + 1; }, kActionWait))
      << "the list is read again after the change";
  // Built again, the menu offers to withdraw the request.
  EXPECT_EQ(openMore(card), texts({"viewFullProfile", "cancelFriendRequest", "copyId", "block", "report"}));
}

TEST_F(UserActionRulesFlows, BlockingAndUnblockingAFriend) {
  const QString marina = QString::fromLatin1(demo::kFriendMarinaId);
  // The test relies on Marina being a friend in the seeded data; this stops it early if that no
  // longer holds.
  ASSERT_EQ(relationship(demo::kFriendMarinaId), QStringLiteral("friend"));
  UserProfileCard* card = openCard(demo::kFriendMarinaId, "marina");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(openMore(card), texts({"viewFullProfile", "removeFriend", "copyId", "block", "report"}));
  // The wait that follows watches the client's state, and the count after it shows that a single
  // PUT brought the change about.
  choose(QStringLiteral("block"));
  ASSERT_TRUE(waitUntil([&] { return relationship(demo::kFriendMarinaId) == QLatin1String("blocked"); }, kActionWait));
  EXPECT_EQ(count(QStringLiteral("PUT /relationships/") + marina + QStringLiteral("/block")), 1);
  EXPECT_EQ(openMore(card), texts({"viewFullProfile", "copyId", "unblock", "report"}))
      << "a blocked person has no friend entry";
  choose(QStringLiteral("unblock"));
  ASSERT_TRUE(waitUntil([&] { return relationship(demo::kFriendMarinaId).isEmpty(); }, kActionWait));
  EXPECT_EQ(count(QStringLiteral("DELETE /relationships/") + marina), 1);
  // Unblocking again: the service has nothing left, which counts as done.
  UserContextDeps deps = userContextDeps(s());
  bool ran = false;
  // The actions are only looked through here, none is tapped. A MenuAction's label is the text key
  // itself, unlike the label of a KMenuItem, which choose() compares with the translation.
  for (MenuAction& a : userContextActions(deps, page, User(Json{{"id", demo::kFriendMarinaId}})))
    if (a.label == QLatin1String("block")) ran = true;
  EXPECT_TRUE(ran) << "after unblocking the menu offers to block again";
  // The menu offers no unblocking any more, so the state is called directly. The request is still
  // sent, which makes the count two.
  await(s().community().dropRelationship(marina), kActionWait);
  EXPECT_EQ(count(QStringLiteral("DELETE /relationships/") + marina), 2);
}

TEST_F(UserActionRulesFlows, AFriendAnswerIsNotSentOnceTheRelationshipChanged) {
  UserContextDeps deps = userContextDeps(s());
  const User marina(Json{{"id", demo::kFriendMarinaId}, {"username", "marina"}});
  // The action is built while the friendship still stands, so it carries the relationship of this
  // moment. It is kept and tapped later, like a menu left open during a change.
  std::vector<MenuAction> actions = userRelationshipActions(deps, page, marina);
  ASSERT_EQ(actions.size(), 1u);
  ASSERT_EQ(actions[0].label, QStringLiteral("removeFriend"));
  // Meanwhile the friendship ended elsewhere.
  await(s().community().dropRelationship(QString::fromLatin1(demo::kFriendMarinaId)), kActionWait);
  // Reading the list again brings the client's state in line with the service before the old
  // action is used.
  await(s().community().refreshRelationships(), kActionWait);
  ASSERT_TRUE(relationship(demo::kFriendMarinaId).isEmpty());
  // Counted after the drop above, which sent a DELETE of its own; anything beyond this number
  // would come from the tap.
  const int deletes = count(QStringLiteral("DELETE /relationships/") + QString::fromLatin1(demo::kFriendMarinaId));
  actions[0].onTap();
  // There is no event to wait for when nothing should happen, so the event loop runs for a fixed
  // 300 ms in which a wrongly sent request would show in the log.
  QTest::qWait(300);
  h->settle();
  EXPECT_EQ(count(QStringLiteral("DELETE /relationships/") + QString::fromLatin1(demo::kFriendMarinaId)), deletes)
      << "the captured relationship no longer holds: nothing is sent";
}

TEST_F(UserActionRulesFlows, AddFriendAsksTheServiceForAMissingUsername) {
  UserContextDeps deps = userContextDeps(s());
  // This user has an id and no name, while the friend request is made by user name. The action
  // therefore has to fetch the profile first.
  std::vector<MenuAction> actions = userRelationshipActions(deps, page, User(Json{{"id", demo::kSofiaId}}));
  ASSERT_EQ(actions.size(), 1u);
  ASSERT_EQ(actions[0].label, QStringLiteral("addFriend"));
  actions[0].onTap();
  ASSERT_TRUE(waitUntil([&] { return relationship(demo::kSofiaId) == QLatin1String("outgoing"); }, kActionWait));
  // One read of the profile supplied the missing name; the request that followed has the same form
  // as the one sent from the card.
  EXPECT_EQ(count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)), 1);
  const std::vector<Json> asked = bodyKeysOf("POST", "/api/v1/relationships");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Json::array({"username"})) << "asked by user name, which named Sofia";
}

TEST_F(UserActionRulesFlows, ThePreviewLoadsNothingAndTheDockedCardStillLoads) {
  const QString path = QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId);
  // The page owns the card as its parent, so neither card in this test is deleted by hand.
  auto* preview = new UserProfileCard(profileCardDeps(s()), User(Json{{"id", demo::kSofiaId}, {"username", "sofia"}}),
                                      std::nullopt, ProfileCardLayout{.preview = true}, page);
  preview->show();
  // A fixed wait, since a load that never starts gives no signal.
  QTest::qWait(300);
  h->settle();
  EXPECT_EQ(count(path), 0) << "a preview shows the given user as it is";
  EXPECT_FALSE(preview->loaded());
  // The same user in the docked layout does load, which shows that the missing request above comes
  // from the preview layout and not from the data given.
  auto* docked = new UserProfileCard(profileCardDeps(s()), User(Json{{"id", demo::kSofiaId}, {"username", "sofia"}}),
                                     std::nullopt, ProfileCardLayout{.docked = true}, page);
  docked->show();
  ASSERT_TRUE(waitUntil([&] { return docked->loaded().has_value(); }, kActionWait));
  // The count covers both cards, so one request in all means that the preview has still sent none
  // by now.
  EXPECT_EQ(count(path), 1);
}

TEST_F(UserActionRulesFlows, ViewFullProfileOpensTheDialogAndItsMessageClosesIt) {
  UserProfileCard* card = openCard(demo::kFriendTomasId, "tomas");
  ASSERT_NE(card, nullptr);
  openMore(card);
  choose(QStringLiteral("viewFullProfile"));
  UserProfileCard* full = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        // The popover's card may still be in the window beside the dialog's, so the card is picked
        // by its full layout, and by its profile having arrived.
        for (UserProfileCard* c : h->window->findChildren<UserProfileCard*>())
          if (c->layout().full && c->loaded()) full = c;
        return full != nullptr;
      },
      kActionWait));
  QWidget* dialog = h->window->findChild<QWidget*>(QStringLiteral("desktop-full-profile"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->width(), 600);
  // The dialog leaves at least 64 pixels of the window's height free: in a window 800 high it may
  // be 736 at most.
  EXPECT_LE(dialog->height(), h->window->height() - 64);
  // The name row built again for the arrived profile shows at the next turn.
  QWidget* message = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        // As in openMore, a replaced button can linger among the children, so the visible one is
        // taken.
        for (QWidget* w : full->findChildren<QWidget*>(QStringLiteral("user-card-message")))
          if (w->isVisibleTo(full)) message = w;
        return message != nullptr;
      },
      kActionWait));
  QTest::mouseClick(message, Qt::LeftButton);
  ASSERT_TRUE(waitUntil(
      [&] {
        // The recipient is looked at only when there is a current channel that has one. Until the
        // conversation with Tomas is open, the predicate is simply false.
        const std::optional<Channel> now = s().navigation().channel();
        return now && now->recipient() &&
               stringAt(now->recipient()->get(), "id") == QLatin1String(demo::kFriendTomasId);
      },
      kActionWait));
  // findChild also finds hidden widgets, so null means that the dialog has left the window and was
  // not merely hidden.
  ASSERT_TRUE(waitUntil(
      [&] { return h->window->findChild<QWidget*>(QStringLiteral("desktop-full-profile")) == nullptr; }, kActionWait))
      << "the dialog closed";
}

}  // namespace
}  // namespace kivora::test
