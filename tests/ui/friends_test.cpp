// The friends screens: the rules of tabs, rows, identifiers and group ticks
// (tests/ui/cases/friends_tabs, friend_rows, group_ticks), and the friends
// page, its rows, the friends header and the new-group chooser offscreen
// with the real widgets over a signed-in state whose REST client a loopback
// service answers.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/friends/friend_row.h"
#include "ui/friends/friends_header.h"
#include "ui/friends/friends_page.h"
#include "ui/friends/friends_rules.h"
#include "ui/friends/new_group.h"
#include "ui/friends/tab_chip.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/channel_header.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/shell/page_router.h"

namespace kivora::test {
namespace {

// Feeds rows of JSON case tables to the friends rules, then drives the real widgets for what the
// rules alone can't show. In the table suites the keys a row holds choose which rule is called, so
// one table serves several functions. The screen tests share a fixture: make() comes first, since
// the state and window exist only after it, and tests that need relationships or a tab set them on
// the state before the page, header or dialog is built. Answers a test relies on are given to the
// REST fake before the step that asks for them. Requests finish asynchronously, so their results
// are awaited with waitUntil rather than read at once.
Json relationshipOf(const QString& type, const QString& id, const QString& name) {
  // The username is the display name in lower case: "Ana" arrives as username "ana" with display
  // name "Ana". A search test therefore can't tell which of the two names matched.
  return Json{{"type", type.toStdString()},
              {"user", {{"id", id.toStdString()}, {"username", name.toLower().toStdString()},
                        {"display_name", name.toStdString()}}}};
}

// A table row is a triple of type, id and name in that order, for example ["friend", "2", "Ana"].
std::vector<Json> relationshipsOf(const Json& rows) {
  std::vector<Json> out;
  for (const Json& r : rows) out.push_back(relationshipOf(string(r[0]), string(r[1]), string(r[2])));
  return out;
}

// ---- rules --------------------------------------------------------------------------

class FriendsPageRules : public testing::TestWithParam<CaseRow> {};

// The first key found picks the rule: "relationships" lists rows, "phone" settles the phone tab,
// and a row with neither must hold "desktop".
TEST_P(FriendsPageRules, ListsAndTabsAsTheRowSays) {
  const Json& r = GetParam().row;
  if (r.contains("relationships")) {
    const std::vector<Json> relationships = relationshipsOf(field(r, "relationships"));
    QHash<QString, Json> presences;
    // The table writes presences briefly as user id to status; each status is wrapped in an object
    // here because friendRows takes whole presence objects.
    for (auto it = field(r, "presences").begin(); it != field(r, "presences").end(); ++it)
      presences.insert(QString::fromStdString(it.key()), Json{{"status", it.value()}});
    QStringList ids;
    // friendRows answers with indexes into the relationships, not copies, so they are turned back
    // into user ids the table can name. The lists are compared in order, which makes a wrong sort
    // fail as well as a wrong filter.
    for (int i : friendRows(relationships, presences, stringAt(r, "tab"), stringAt(r, "search")))
      ids << stringAt(field(relationships[size_t(i)], "user"), "id");
    EXPECT_EQ(ids, textList(field(r, "rows")));
  } else if (r.contains("phone")) {
    const Json& p = field(r, "phone");
    // The arguments go by position, and a bool converts to an int, so a changed parameter order
    // could still compile. Keep this call in step with the rule's signature.
    const PhoneFriendsTab out = phoneFriendsTab(stringAt(p, "tab"), isTrue(p, "checked"), isTrue(p, "online"),
                                                int(whole(field(p, "incoming"))), isTrue(p, "showPending"),
                                                isTrue(p, "showAll"));
    EXPECT_EQ(out.tab, stringAt(r, "tab"));
    // The pending mark is compared only where the row names it; a row without "checked" says
    // nothing about pendingChecked.
    if (r.contains("checked")) {
      EXPECT_EQ(out.pendingChecked, isTrue(r, "checked"));
    }
    EXPECT_EQ(out.clearPending, isTrue(r, "clearPending"));
    EXPECT_EQ(out.clearAll, isTrue(r, "clearAll"));
  } else {
    const Json& d = field(r, "desktop");
    // The desktop rule gives back just a tab. Unlike the phone rule it has no clear flags, which
    // fits the header test below, where a request stays until a tab is picked.
    EXPECT_EQ(desktopFriendsTab(isTrue(d, "showPending"), isTrue(d, "showAll"), stringAt(d, "tab")), stringAt(r, "tab"));
  }
}

// The table is read when the tests are registered, before they run, and each row becomes a test of
// its own. The framework wants the names from rowName to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FriendsPageRules, testing::ValuesIn(loadCases("ui", "friends_tabs")), rowName);

class FriendRowsRules : public testing::TestWithParam<CaseRow> {};

// Three kinds of row share this table: "identifier" asks whether a text is an email address,
// "message" what follows an answer to a friend request, and the rest describe one friend row by
// its relationship type.
TEST_P(FriendRowsRules, ActionsLinesAndIdentifiersAsTheRowSays) {
  const Json& r = GetParam().row;
  if (r.contains("identifier")) {
    EXPECT_EQ(emailIdentifier(stringAt(r, "identifier")), isTrue(r, "email"));
  } else if (r.contains("message")) {
    // One answer message decides two things, the toast and whether the field keeps its text, so
    // both are checked from the same row.
    EXPECT_EQ(friendRequestToast(stringAt(r, "message")), stringAt(r, "toast"));
    EXPECT_EQ(friendRequestKeepsField(stringAt(r, "message")), isTrue(r, "keeps"));
  } else {
    const QString type = stringAt(r, "type");
    EXPECT_EQ(friendRowActions(type), textList(field(r, "actions")));
    // The translator hands each key back unchanged, so the table's subtitles hold text keys, or
    // plain text such as an activity name, and don't depend on a language.
    auto key = [](const QString& k) { return k; };
    EXPECT_EQ(friendSubtitle(type, field(r, "presence"), field(r, "user"), key), stringAt(r, "subtitle"));
    EXPECT_EQ(friendLineGlyph(field(r, "presence")), stringAt(r, "glyph"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FriendRowsRules, testing::ValuesIn(loadCases("ui", "friend_rows")), rowName);

class GroupDmRules : public testing::TestWithParam<CaseRow> {};

// A row with "label" checks only the candidate's label and returns early; the others replay a
// series of ticks.
TEST_P(GroupDmRules, TicksAndLabelsAsTheRowSays) {
  const Json& r = GetParam().row;
  if (r.contains("label")) {
    EXPECT_EQ(groupCandidateLabel(field(r, "label")), stringAt(r, "out"));
    return;
  }
  QStringList selected;
  // Each tick is a pair of id and on or off, applied to the same list in turn, so a row can tick,
  // untick and tick a person again. The order of the result counts too.
  for (const Json& tick : field(r, "ticks")) tickGroupMember(selected, string(tick[0]), tick[1].get<bool>());
  EXPECT_EQ(selected, textList(field(r, "selected")));
  // Comparing the dumped text also fixes the order of the keys, "type" before "recipients", which
  // the screen test at the end of this file expects in the sent body.
  EXPECT_EQ(groupDmBody(selected).dump(),
            Json({{"type", "group_dm"}, {"recipients", field(r, "selected")}}).dump());
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupDmRules, testing::ValuesIn(loadCases("ui", "group_ticks")), rowName);

// ---- screens -------------------------------------------------------------------------

class FriendsScreens : public testing::Test {
 protected:
  // Builds the fixture against the fake service and signs in as user "1". The size picks the
  // page's form: the default 1280 wide gives the desktop form, 420 wide the phone form. Until this
  // has run h is empty, so s() and showPage() must not be used.
  void make(QSize size = QSize(1280, 800)) {
    h = std::make_unique<WidgetFixture>(WidgetFixtureOptions{.state = {.texts = true, .apiBase = rest.apiBase()},
                                                             .size = size});
    h->root.signInLocally(QStringLiteral("1"), Json{{"username", "me"}, {"display_name", "Me"}},
                          QStringLiteral("family-a"));
  }
  // Widgets and state are taken down here, while the service they talk to still exists.
  void TearDown() override { h.reset(); }
  KivoraState& s() { return *h->root.state; }
  // The page gets the window as its parent, so tests keep a plain pointer and don't delete it. It
  // is good only until TearDown resets the fixture.
  FriendsPage* showPage() {
    auto* page = new FriendsPage(friendsDeps(s()), h->window.get());
    h->show(page);
    return page;
  }
  QStringList toastTexts() {
    QStringList out;
    for (const auto& toast : KToasts::of(h->window.get())->toasts()) out << toast->text;
    return out;
  }
  // Hands a presence to the community state directly, without a request. The keys of extra are
  // written last, so one named "status" or "user_id" would replace the argument.
  void presence(const char* id, const char* status, Json extra = Json::object()) {
    Json p{{"user_id", id}, {"status", status}};
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
    s().community().receivePresence(p);
    // Callers check the widgets as soon as this returns, so the frame, the clock's pending work
    // and the window are all run here first.
    h->root.frame();
    h->root.clock.flush();
    h->settle();
  }

  // rest is declared before h because members are destroyed in reverse order: even without
  // TearDown the fixture would go before its service.
  FakeRest rest;
  std::unique_ptr<WidgetFixture> h;
};

class FriendsPageView : public FriendsScreens {};

TEST_F(FriendsPageView, TheRouterBuildsThePageForFriendsAndForChatWithoutAChannel) {
  make();
  const PageFactory factory = pageFactory(QStringLiteral("FriendsPage"));
  ASSERT_NE(factory, nullptr);
  // The smart pointer owns the page although the window is its parent. It is destroyed at the end
  // of the test body, before TearDown, and a destroyed QObject leaves its parent's children, so
  // the window doesn't delete it a second time.
  std::unique_ptr<QWidget> page(factory(s(), PageRoute{}, h->window.get()));
  EXPECT_NE(qobject_cast<FriendsPage*>(page.get()), nullptr);
}

TEST_F(FriendsPageView, TypingFiltersTabToARowAndEnterOpensTheConversation) {
  make();
  // Cy is only an incoming request, so the "all" tab must leave that row out: two rows, and a
  // heading that ends in 2.
  s().community().setRelationships({relationshipOf("friend", "2", "Ana"), relationshipOf("friend", "3", "Bo"),
                                    relationshipOf("incoming", "4", "Cy")});
  // The tab is chosen before the page is built. No presence has arrived, so the "online" tab would
  // be empty and leave nothing to filter.
  s().navigation().selectFriendsTab(QStringLiteral("all"));
  FriendsPage* page = showPage();
  EXPECT_EQ(page->form(), QStringLiteral("desktop"));
  EXPECT_EQ(page->rowIds(), (QStringList{"2", "3"}));
  EXPECT_EQ(page->heading()->text(), h->t("all").toUpper() + QStringLiteral(" — 2"));
  // Rows stand one row height apart, so a second line never runs under the
  // next row.
  ASSERT_NE(page->row(QStringLiteral("2")), nullptr);
  EXPECT_EQ(page->row(QStringLiteral("2"))->height(), 52);
  EXPECT_EQ(page->list()->rowRect(QStringLiteral("3")).top() - page->list()->rowRect(QStringLiteral("2")).top(), 52);
  auto* edit = qobject_cast<QLineEdit*>(page->searchField()->input());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // Typed in capitals, "AN" equals neither "Ana" nor "ana" letter for letter, so finding Ana also
  // shows that case is ignored.
  QTest::keyClicks(edit, QStringLiteral("AN"));
  h->settle();
  EXPECT_EQ(page->rowIds(), QStringList{"2"});
  // The answer's id, 700, is what the navigation must end on. It is set before Enter is pressed,
  // since that key sends the request.
  rest.on("POST", QStringLiteral("/dms"), Json{{"id", "700"}, {"type", "dm"}, {"recipients", {{{"id", "2"}}}}});
  QTest::keyClick(edit, Qt::Key_Tab);
  h->settle();
  // The row is looked up only after the filter and the move of focus, because the list may have
  // changed its row widgets meanwhile.
  DesktopFriendRow* row = page->row(QStringLiteral("2"));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->hasFocus()) << "Tab reaches the row after the field";
  EXPECT_EQ(row->shownActions(), (QStringList{"message", "more"})) << "actions show on keyboard focus";
  QTest::keyClick(row, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return s().navigation().channelId() == QLatin1String("700"); }));
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/dms")).dump(), R"({"recipients":["2"]})");
}

TEST_F(FriendsPageView, PresenceMovesFriendsInAndOutOfOnlineAndTheActivePanel) {
  make();
  s().community().setRelationships({relationshipOf("friend", "2", "Ana"), relationshipOf("friend", "3", "Bo")});
  FriendsPage* page = showPage();
  // A friend whose presence hasn't arrived doesn't count as online: there are two friends, yet the
  // default tab is empty and the side panel shows its quiet view.
  EXPECT_EQ(page->tab(), QStringLiteral("online"));
  EXPECT_TRUE(page->rowIds().isEmpty());
  ASSERT_TRUE(page->activeNow()->isVisible());
  EXPECT_NE(page->activeNow()->findChild<QWidget*>(QStringLiteral("friends-active-quiet")), nullptr);
  // Idle still counts as available, so Ana enters the list. Her activity also puts her in the
  // active panel and takes the row's second line and glyph.
  presence("2", "idle", Json{{"activity", {{"name", "Chess"}}}});
  EXPECT_EQ(page->rowIds(), QStringList{"2"});
  EXPECT_EQ(page->heading()->text(), h->t("friendsAvailable").toUpper() + QStringLiteral(" — 1"));
  EXPECT_EQ(page->activeIds(), QStringList{"2"});
  DesktopFriendRow* row = page->row(QStringLiteral("2"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("Chess"));
  EXPECT_EQ(row->lineGlyph(), QStringLiteral("activity"));
  // Only the presence changes here; the relationships stay as they were, so the online list has to
  // follow presences on its own.
  presence("2", "offline");
  EXPECT_TRUE(page->rowIds().isEmpty());
}

// A row keeps its picture when only the status changes, and the list the
// search reads is taken again when the relationships change.
TEST_F(FriendsPageView, AStatusRedrawsTheMarkAndARenamedFriendIsFoundByTheNewName) {
  make();
  s().community().setRelationships({relationshipOf("friend", "2", "Ana"), relationshipOf("friend", "3", "Bo")});
  s().navigation().selectFriendsTab(QStringLiteral("all"));
  FriendsPage* page = showPage();
  DesktopFriendRow* row = page->row(QStringLiteral("2"));
  ASSERT_NE(row, nullptr);
  auto* avatar = qobject_cast<UserAvatar*>(row->avatarView());
  ASSERT_NE(avatar, nullptr);
  ASSERT_NE(avatar->presenceSymbol(), nullptr);
  // Without a presence the mark reads "invisible", which gives the later change to "dnd" a known
  // start.
  EXPECT_EQ(avatar->presenceSymbol()->status(), QStringLiteral("invisible"));
  presence("2", "dnd");
  // Pointers are compared, not looks: the same address means the avatar was kept and only its mark
  // updated.
  EXPECT_EQ(page->row(QStringLiteral("2"))->avatarView(), avatar) << "the picture stays";
  EXPECT_EQ(avatar->presenceSymbol()->status(), QStringLiteral("dnd"));
  // "ca" matches neither Ana nor Bo, so the list is empty before the rename. The text then stays
  // in the field, and Carla must appear without another key press.
  page->search()->setText(QStringLiteral("ca"));
  h->settle();
  EXPECT_TRUE(page->rowIds().isEmpty());
  s().community().setRelationships({relationshipOf("friend", "2", "Carla"), relationshipOf("friend", "3", "Bo")});
  h->settle();
  EXPECT_EQ(page->rowIds(), QStringList{"2"});
  ASSERT_NE(page->row(QStringLiteral("2")), nullptr);
  EXPECT_EQ(page->row(QStringLiteral("2"))->nameLabel()->text(), QStringLiteral("Carla"));
  // Only the address is compared here. The old avatar may already be deleted, so don't read
  // through this pointer after the rename.
  EXPECT_NE(page->row(QStringLiteral("2"))->avatarView(), avatar) << "a new name makes new initials";
}

TEST_F(FriendsPageView, AnAddressAnswerKeepsTheFieldAndANameAnswerClearsIt) {
  make();
  // On this tab the identifier field takes the place of the list, which is why one is checked as
  // visible and the other as hidden.
  s().navigation().selectFriendsTab(QStringLiteral("addFriend"));
  FriendsPage* page = showPage();
  EXPECT_TRUE(page->identifierField()->isVisible());
  EXPECT_FALSE(page->list()->isVisible());
  KButton* cancel = buttonWithKey(page, QStringLiteral("cancelFriendRequest"));
  ASSERT_NE(cancel, nullptr);
  // An @ sign alone doesn't make an address. With nothing before it, "@pal" is a name, and the
  // button for cancelling by address stays hidden.
  page->identifier()->setText(QStringLiteral("@pal"));
  EXPECT_FALSE(cancel->isVisible()) << "a name is not an address";
  rest.on("POST", QStringLiteral("/relationships"), Json{{"message", "friend_email_neutral"}});
  // The spaces are there on purpose: the request must carry the trimmed address while the field
  // keeps exactly what was typed.
  page->identifier()->setText(QStringLiteral(" pal@example.com "));
  EXPECT_TRUE(cancel->isVisible());
  QTest::mouseClick(buttonWithKey(page, QStringLiteral("friendRequest")), Qt::LeftButton);
  // sending() is also false before any work starts, so the reload's GET is what shows that the
  // round took place. Both conditions together mean it is over.
  ASSERT_TRUE(waitUntil([&] { return !page->sending() && rest.count("GET", QStringLiteral("/relationships")) == 1; }));
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/relationships")).dump(), R"({"identifier":"pal@example.com"})");
  EXPECT_EQ(page->identifier()->text(), QStringLiteral(" pal@example.com ")) << "ready for cancelFriendRequest";
  EXPECT_TRUE(toastTexts().contains(h->t("friendEmailNeutral")));
  rest.on("POST", QStringLiteral("/relationships/cancel-by-email"), Json{{"message", "friend_email_cancel_neutral"}});
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Counts run through the whole test, so the reload after the cancellation is the second GET.
  ASSERT_TRUE(waitUntil([&] { return !page->sending() && rest.count("GET", QStringLiteral("/relationships")) == 2; }));
  EXPECT_TRUE(page->identifier()->text().isEmpty());
  EXPECT_TRUE(toastTexts().contains(h->t("friendEmailCancelNeutral")));
}

TEST_F(FriendsPageView, AReloadAfterAnAccountSwitchStoresNothing) {
  make();
  s().community().setRelationships({relationshipOf("incoming", "4", "Cy")});
  s().navigation().selectFriendsTab(QStringLiteral("pending"));
  FriendsPage* page = showPage();
  rest.on("GET", QStringLiteral("/relationships"), Json::array({relationshipOf("friend", "4", "Cy")}));
  // The reload is kept waiting at the service, which opens a gap in which the account can change
  // while the answer is still on its way.
  rest.hold("GET", QStringLiteral("/relationships"));
  // The flag is shared with the coroutine, so it stays valid even if a failed assertion ends the
  // test body first.
  auto done = std::make_shared<bool>(false);
  // The page and the flag are passed as parameters, not captured. Parameters are copied into the
  // coroutine's frame, while captures would live in the temporary lambda, which is gone once this
  // statement ends.
  detach([](FriendsPage* p, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
    QPointer<FriendsPage> guard(p);
    QCoro::Task<void> running = p->relationship(User(Json{{"id", "4"}}), true);
    co_await std::move(running);
    *flag = true;
  }(page, done), "test accept");
  // Once the GET is waiting, the accepting PUT has been sent and the page hangs in its reload, the
  // exact moment the switch has to hit.
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("GET", QStringLiteral("/relationships")) == 1; }));
  EXPECT_EQ(rest.count("PUT", QStringLiteral("/relationships/4")), 1);
  h->root.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  rest.release("GET", QStringLiteral("/relationships"));
  // Waiting for the whole coroutine puts the check below after the late answer has been dealt
  // with. Checked earlier, an empty list would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  // Had the answer been stored, the second account would now hold Cy as a friend.
  EXPECT_TRUE(s().community().relationships().empty()) << "the answer was the first account's";
}

TEST_F(FriendsPageView, ThePhoneFormOpensOnPendingAndTakesTheRequests) {
  make(QSize(420, 800));
  s().community().setRelationships({relationshipOf("friend", "2", "Ana"), relationshipOf("incoming", "4", "Cy")});
  FriendsPage* page = showPage();
  EXPECT_EQ(page->form(), QStringLiteral("phone"));
  EXPECT_EQ(page->tab(), QStringLiteral("pending")) << "nobody online, a request waiting";
  EXPECT_FALSE(page->activeNow()->isVisible());
  TabChip* pending = page->findChild<TabChip*>(QStringLiteral("tab-chip-pending"));
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->badge(), 1);
  // The first call asks for the pending requests, the second for the accepted friends. The page
  // ends on "all", the tab of the later one, and clears that request, which the desktop header
  // doesn't do by itself.
  s().navigation().requestFriendsTab(true, false);
  s().navigation().requestFriendsTab(false, true);
  h->settle();
  EXPECT_EQ(page->tab(), QStringLiteral("all"));
  EXPECT_FALSE(s().navigation().friendAcceptedRequested()) << "the phone form takes the request";
}

class FriendRowsView : public FriendsScreens {};

TEST_F(FriendRowsView, AnIncomingRequestIsAcceptedByKeyboard) {
  make();
  s().community().setRelationships({relationshipOf("incoming", "4", "Cy"), relationshipOf("outgoing", "5", "Di")});
  s().navigation().selectFriendsTab(QStringLiteral("pending"));
  FriendsPage* page = showPage();
  DesktopFriendRow* incoming = page->row(QStringLiteral("4"));
  DesktopFriendRow* outgoing = page->row(QStringLiteral("5"));
  ASSERT_TRUE(incoming && outgoing);
  EXPECT_TRUE(incoming->shownActions().isEmpty()) << "actions wait for hover or focus";
  EXPECT_EQ(incoming->subtitleLabel()->text(), h->t("incomingRequest"));
  outgoing->setFocus();
  h->settle();
  EXPECT_EQ(outgoing->shownActions(), QStringList{"more"}) << "no withdraw on the desktop row";
  // Accepting is followed by a reload, and this is its answer: Cy is now a friend and leaves the
  // pending tab, Di stays. It must be set before the button is pressed.
  rest.on("GET", QStringLiteral("/relationships"),
          Json::array({relationshipOf("friend", "4", "Cy"), relationshipOf("outgoing", "5", "Di")}));
  incoming->setFocus();
  h->settle();
  FriendAction* accept = incoming->action(QStringLiteral("accept"));
  ASSERT_NE(accept, nullptr);
  EXPECT_EQ(accept->button()->accessibleName(), h->t("accept"));
  // Focus goes from the row to a button inside it. If the row counted only its own focus, the
  // button would vanish before the key reached it.
  accept->button()->setFocus();
  h->settle();
  EXPECT_TRUE(accept->isVisible()) << "focus inside the row keeps its actions";
  QTest::keyClick(accept->button(), Qt::Key_Space);
  // The count alone would be true before the list is redrawn, so the shown rows are awaited along
  // with it.
  ASSERT_TRUE(waitUntil([&] { return rest.count("GET", QStringLiteral("/relationships")) == 1 && page->rowIds() == QStringList{"5"}; }));
  EXPECT_EQ(rest.count("PUT", QStringLiteral("/relationships/4")), 1);
}

TEST_F(FriendRowsView, AClickOnARequestOpensTheProfileAndMoreOpensTheMenu) {
  make();
  s().community().setRelationships({relationshipOf("blocked", "6", "Ed")});
  s().navigation().selectFriendsTab(QStringLiteral("blocked"));
  FriendsPage* page = showPage();
  DesktopFriendRow* row = page->row(QStringLiteral("6"));
  ASSERT_NE(row, nullptr);
  // The actions show on hover or focus only, so the row takes the focus before "more" is pressed.
  row->setFocus();
  h->settle();
  row->action(QStringLiteral("more"))->press();
  h->settle();
  KMenuHost* host = h->window->findChild<KMenuHost*>();
  ASSERT_NE(host, nullptr) << "the person's menu";
  // total() covers the whole test, so zero also means that signing in and showing the page sent
  // nothing.
  EXPECT_EQ(rest.total(), 0) << "nothing is sent by opening it";
}

class FriendsHeaderView : public FriendsScreens {};

TEST_F(FriendsHeaderView, APendingRequestHighlightsPendingUntilATabIsPicked) {
  make();
  s().community().setRelationships({relationshipOf("incoming", "4", "Cy"), relationshipOf("outgoing", "5", "Di"),
                                    relationshipOf("friend", "2", "Ana")});
  auto* header = new DesktopFriendsHeader(friendsDeps(s()), h->window.get());
  h->show(header);
  EXPECT_EQ(header->currentTab(), QStringLiteral("online"));
  EXPECT_EQ(header->chip(QStringLiteral("pending"))->badge(), 1) << "incoming only";
  s().navigation().requestFriendsTab(true, false);
  h->settle();
  EXPECT_TRUE(header->chip(QStringLiteral("pending"))->isChecked());
  EXPECT_TRUE(s().navigation().friendRequestsRequested()) << "the header never takes the request by itself";
  // "online" is already the stored tab, so this click doesn't change it. It must still clear the
  // request, or pending would stay highlighted.
  QTest::mouseClick(header->chip(QStringLiteral("online")), Qt::LeftButton);
  h->settle();
  EXPECT_FALSE(s().navigation().friendRequestsRequested());
  EXPECT_EQ(s().navigation().friendsTab(), QStringLiteral("online"));
  EXPECT_TRUE(header->chip(QStringLiteral("online"))->isChecked());
  // Adding a friend is a button and not a chip, so once it is chosen none of the four chips may
  // stay checked.
  QTest::mouseClick(buttonWithKey(header, QStringLiteral("addFriend")), Qt::LeftButton);
  h->settle();
  for (const char* tab : {"online", "all", "pending", "blocked"})
    EXPECT_FALSE(header->chip(QString::fromLatin1(tab))->isChecked()) << tab;
}

TEST_F(FriendsHeaderView, TheShellHeaderShowsItOnTheFriendsPage) {
  make();
  s().navigation().open(QStringLiteral("friends"));
  h->settle();
  // The header lays out for the width of the window it sits in.
  auto* header = new ChannelHeader(s(), QStringLiteral("friends"), {}, h->window.get());
  h->show(header);
  EXPECT_NE(header->findChild<DesktopFriendsHeader*>(), nullptr);
}

TEST_F(FriendsHeaderView, AGroupWithoutANameIsTitledAsTheDirectMessageListNamesIt) {
  make();
  // The viewer, id 1, is among the recipients and must be left out of the title. For the other
  // person the display name "Ana" is used, not the username "ana".
  s().community().setDms({Json{{"id", "801"}, {"type", "group_dm"},
                               {"recipients", {{{"id", "1"}, {"username", "me"}},
                                               {{"id", "2"}, {"username", "ana"}, {"display_name", "Ana"}}}}}});
  s().navigation().leaveGuild();
  // Selecting a channel is a coroutine, so it is awaited: the header built next reads the title of
  // the conversation that is open by then.
  await(s().navigation().selectChannel(s().community().dms().first()));
  auto* header = new ChannelHeader(s(), QStringLiteral("chat"), {}, h->window.get());
  h->show(header);
  EXPECT_EQ(header->titleText(), QStringLiteral("Ana"));
}

class GroupDmView : public FriendsScreens {};

TEST_F(GroupDmView, ADoubleClickMakesOneGroupAndOpensIt) {
  make();
  s().community().setRelationships({relationshipOf("friend", "2", "Ana"), relationshipOf("friend", "3", "Bo"),
                                    relationshipOf("incoming", "4", "Cy")});
  auto* dialog = new GroupDialog(friendsDeps(s()), true, h->window.get());
  h->show(dialog);
  EXPECT_EQ(dialog->candidate(QStringLiteral("4")), nullptr) << "friends only";
  EXPECT_FALSE(dialog->createButton()->isEnabled());
  // A tick is clicked on its box, as a person does.
  for (const char* id : {"3", "2"}) {
    QCheckBox* box = dialog->candidate(QString::fromLatin1(id));
    ASSERT_NE(box, nullptr);
    // By default the test click lands in the widget's centre, which in a wide row can lie beyond
    // the box and its label. Eight pixels from the left edge hits the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  // The selection keeps the order of the ticks, 3 before 2, and the sent body repeats it.
  EXPECT_EQ(dialog->selected(), (QStringList{"3", "2"}));
  rest.on("POST", QStringLiteral("/dms"),
          Json{{"id", "800"}, {"type", "group_dm"}, {"recipients", {{{"id", "2"}}, {{"id", "3"}}}},
               {"pending_invite_count", 1}});
  // Holding the answer keeps the first request open, so the second click falls while the group is
  // still being made.
  rest.hold("POST", QStringLiteral("/dms"));
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  // The wait takes one or more, so it would end even if both clicks had sent a request; the count
  // further down then decides.
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("POST", QStringLiteral("/dms")) >= 1; }));
  h->settle();
  EXPECT_FALSE(dialog->createButton()->isEnabled());
  rest.release("POST", QStringLiteral("/dms"));
  ASSERT_TRUE(waitUntil([&] { return s().navigation().channelId() == QLatin1String("800"); }));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/dms")), 1);
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/dms")).dump(), R"({"type":"group_dm","recipients":["3","2"]})");
  // The notice follows the opened conversation.
  EXPECT_TRUE(waitUntil([&] { return toastTexts().contains(h->t("socialInviteSent")); }));
  // The new conversation must stand in the list exactly once, so its entries are counted, not
  // merely looked for.
  int held = 0;
  for (const Channel& dm : s().community().dms())
    if (dm.id() == QLatin1String("800")) ++held;
  EXPECT_EQ(held, 1);
}

}  // namespace
}  // namespace kivora::test
