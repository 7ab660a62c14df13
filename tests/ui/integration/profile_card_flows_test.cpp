// The profile card of another person against the development service: the
// profile reply is laid over what the card was given only when it is that
// person's, a late reply for a previous person is dropped, and "message"
// opens the conversation with the person.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Opens a UserProfileCard on a few given fields and watches what the profile reply does to it.
// SetUp signs the demo account in over the suite's service, and open() builds and shows the card,
// which asks for the profile by itself. loaded() tells whether a reply was accepted, shown() is
// the person after merging, and count() tells a reply that was ignored from a request not yet
// made. Fault rules therefore have to be set before open().
constexpr int kProfileCardWait = 15000;

class ProfileCardFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this check the
    // code below would go on with a service that did not start.
    if (HasFatalFailure()) return;
    h = std::make_unique<WidgetFixture>(
        WidgetFixtureOptions{.state = {.signedIn = false, .texts = true, .service = service}});
    h->root.initialize();
    h->root.signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(h->root.state->session().signedIn());
  }
  // Takes the widgets and the signed-in state down while the suite's service is still there.
  void TearDown() override { h.reset(); }

  UserProfileCard* open(Json given) {
    auto* card =
        new UserProfileCard(profileCardDeps(*h->root.state), User(std::move(given)), std::nullopt, h->window.get());
    h->show(card);
    return card;
  }
  // The key is the method and the path without "/api/v1", as in "GET /users/" plus the id. The
  // fault rules below match the full path with that prefix.
  int count(const QString& request) const { return static_cast<int>(h->root.requests().count(request)); }
  QString name(UserProfileCard* card) const {
    auto* label = card->findChild<QLabel*>(QStringLiteral("user-card-name"));
    return label ? label->text() : QString();
  }

  std::unique_ptr<WidgetFixture> h;
};

TEST_F(ProfileCardFlows, TheProfileOfThatPersonIsLaidOverWhatTheCardWasGiven) {
  // "kept" is a field made up by the test: it survives only if the reply is merged into the given
  // data instead of replacing it.
  UserProfileCard* card = open(Json{{"id", demo::kSofiaId}, {"username", "sofia"}, {"kept", "by the caller"}});
  ASSERT_TRUE(waitUntil([&] { return card->loaded().has_value(); }, kProfileCardWait));
  EXPECT_EQ(card->shown().id(), QString::fromLatin1(demo::kSofiaId));
  EXPECT_EQ(stringAt(card->shown().json(), "kept"), QStringLiteral("by the caller"));
  // Neither field was given to open(), so finding one of them proves that the reply was merged in.
  EXPECT_TRUE(card->shown().json().contains("display_name") || card->shown().json().contains("avatar_url"))
      << "the service's fields arrived";
  EXPECT_EQ(count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)), 1);
}

TEST_F(ProfileCardFlows, AReplyNamingSomebodyElseIsIgnored) {
  // The reply is a well-formed 200 that differs in its id, so nothing but comparing the id with
  // the person asked for can turn it away.
  service->setFaults(
      {{"http",
        Json::array(
            {{{"method", "GET"},
              {"path_prefix", std::string("/api/v1/users/") + demo::kSofiaId},
              {"status", 200},
              {"body", {{"id", demo::kFriendMarinaId}, {"username", "marina"}, {"display_name", "Not Sofia"}}}}})}});
  UserProfileCard* card = open(Json{{"id", demo::kSofiaId}, {"username", "sofia"}, {"display_name", "Sofia"}});
  // loaded() is expected to stay empty and cannot be waited on, so the request is awaited instead.
  // The pause after it gives the wrong reply time to be handled; without it the checks could pass
  // before it came.
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)) == 1; },
                        kProfileCardWait));
  QTest::qWait(300);
  h->settle();
  EXPECT_FALSE(card->loaded().has_value());
  EXPECT_EQ(card->shown().id(), QString::fromLatin1(demo::kSofiaId));
  EXPECT_EQ(name(card), QStringLiteral("Sofia"));
}

TEST_F(ProfileCardFlows, ALateReplyForThePreviousPersonIsDropped) {
  // The delay matches Sofia's path alone, so Marina's reply is not held and can arrive first.
  service->setFaults({{"http", Json::array({{{"method", "GET"},
                                             {"path_prefix", std::string("/api/v1/users/") + demo::kSofiaId},
                                             {"delay_head_ms", 700}}})}});
  UserProfileCard* card = open(Json{{"id", demo::kSofiaId}, {"username", "sofia"}});
  // The person changes while Sofia's request is still open.
  card->setUser(User(Json{{"id", demo::kFriendMarinaId}, {"username", "marina"}}));
  ASSERT_TRUE(waitUntil([&] { return card->loaded().has_value(); }, kProfileCardWait));
  EXPECT_EQ(card->loaded()->id(), QString::fromLatin1(demo::kFriendMarinaId));
  // A further 1000 ms is longer than the 700 ms delay, so Sofia's reply has had its chance to
  // overwrite Marina before the last check.
  QTest::qWait(1000);
  ASSERT_EQ(count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)), 1);
  EXPECT_EQ(card->shown().id(), QString::fromLatin1(demo::kFriendMarinaId)) << "Sofia's reply came late";
}

TEST_F(ProfileCardFlows, MessageOpensTheConversationWithThePerson) {
  UserProfileCard* card = open(Json{{"id", demo::kFriendTomasId}, {"username", "tomas"}});
  KButton* message = buttonWithKey(card, QStringLiteral("message"));
  ASSERT_NE(message, nullptr);
  QTest::mouseClick(message, Qt::LeftButton);
  ASSERT_TRUE(waitUntil(
      [&] {
        // A channel of type dm is not enough; its recipient must be Tomas, so another open
        // conversation does not satisfy the wait.
        const std::optional<Channel> now = h->root.state->navigation().channel();
        return now && now->type() == QLatin1String("dm") && now->recipient() &&
               stringAt(now->recipient()->get(), "id") == QLatin1String(demo::kFriendTomasId);
      },
      kProfileCardWait));
  EXPECT_EQ(count(QStringLiteral("POST /dms")), 1) << "Tomas and Demo had no conversation of two";
  // The conversation is kept: a second time needs no request, and one
  // that existed (Sofia's) needs none either.
  await(h->root.state->community().openDm(QString::fromLatin1(demo::kFriendTomasId)), kProfileCardWait);
  EXPECT_EQ(count(QStringLiteral("POST /dms")), 1);
  await(h->root.state->community().openDm(QString::fromLatin1(demo::kSofiaId)), kProfileCardWait);
  EXPECT_EQ(count(QStringLiteral("POST /dms")), 1);
  ASSERT_TRUE(h->root.state->navigation().channel().has_value());
  EXPECT_EQ(h->root.state->navigation().channel()->id(), QStringLiteral("300000000000000904"));
}

TEST_F(ProfileCardFlows, ThePopoverGrowsWhenTheProfileArrives) {
  QWidget* page = new QWidget(h->window.get());
  h->show(page);
  // Detached instead of awaited, so that the test can go on and look at the popover itself.
  detach(showUserPopover(QPointer<QWidget>(page), profileCardDeps(*h->root.state),
                         User(Json{{"id", demo::kSofiaId}, {"username", "sofia"}}), QRectF(40, 40, 32, 32)),
         "test popover");
  h->settle();
  UserProfileCard* card = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        // Searched for again on every try because the popover may not exist yet; the pointer found
        // last is used by the checks below.
        card = h->window->findChild<UserProfileCard*>();
        return card && card->loaded().has_value();
      },
      kProfileCardWait));
  // Lets the layout take in the new fields before sizes are read.
  h->settle();
  EXPECT_EQ(card->width(), UserProfileCard::popoverWidth);
  EXPECT_GE(card->height(), card->sizeHint().height()) << "the card is not cut off after the profile came";
  // The clicked area starts at x 40 and is 32 wide, so the card's left edge must be at 72 or
  // beyond.
  EXPECT_GE(card->x(), 40 + 32) << "to the right of what was clicked";
}

}  // namespace
}  // namespace kivora::test
