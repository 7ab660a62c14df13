// The inbox page and its popup, and the message search page, offscreen with
// the real widgets over a signed-in state whose REST client a loopback
// service answers: the inbox's tabs and reloads, what closes the popup, the
// search's query with filters (tests/ui/cases/search_page_query), its scope
// and its count line.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "model/format_error.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/slim_inbox_list.h"
#include "ui/friends/tab_chip.h"
#include "ui/inbox/inbox_page.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_menu_host.h"
#include "ui/search/search_page.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Each row of the table becomes its own test. A row supplies the text, the guild and optionally a
// person and a channel, then either an expected query or the mark that the input must be refused.
class SearchPageRules : public testing::TestWithParam<CaseRow> {};

TEST_P(SearchPageRules, TheQueryIsWhatTheRowSays) {
  const Json& r = GetParam().row;
  std::optional<SearchFilterOption> person;
  // Only the first field comes from the row. The second is the same constant in each run, so an
  // expected query can't depend on anything a row says about it.
  if (r.contains("person")) person = SearchFilterOption{stringAt(r, "person"), QStringLiteral("P"), QString()};
  std::optional<SearchFilterOption> channel;
  if (r.contains("channel")) channel = SearchFilterOption{stringAt(r, "channel"), QStringLiteral("C"), QString()};
  // The presence of the key decides, not its value. Such a row must throw FormatError and needs no
  // expected query, because the test returns before reading one.
  if (r.contains("invalid")) {
    EXPECT_THROW(searchPageQuery(stringAt(r, "text"), person, channel, stringAt(r, "guild")), FormatError);
    return;
  }
  // Comparing the serialised text keeps value types strict, so a number and a string of the same
  // digits differ, and a failure prints both queries in readable form.
  EXPECT_EQ(searchPageQuery(stringAt(r, "text"), person, channel, stringAt(r, "guild")).dump(),
            field(r, "query").dump());
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchPageRules, testing::ValuesIn(loadCases("ui", "search_page_query")), rowName);

// Nothing is built until a test calls make(), because h is null before that and s() dereferences
// it.
class InboxScreens : public testing::Test {
 protected:
  // The state gets the address of the fake service, so its requests are answered by whatever a
  // test registers on rest. The sign-in is local, as account 1 of family-a.
  void make(QSize size = QSize(1280, 800)) {
    h = std::make_unique<WidgetFixture>(WidgetFixtureOptions{.state = {.texts = true, .apiBase = rest.apiBase()},
                                                             .size = size});
    h->root.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"));
  }
  // The widgets and their state go first, while the service they send requests to still exists.
  void TearDown() override { h.reset(); }
  KivoraState& s() { return *h->root.state; }
  FakeRest rest;
  std::unique_ptr<WidgetFixture> h;
};

class InboxPageView : public InboxScreens {};

TEST_F(InboxPageView, TabsLoadTheirListAndMarkAllReadReloadsIt) {
  make();
  rest.on("GET", QStringLiteral("/inbox/all"), Json::array());
  rest.on("GET", QStringLiteral("/inbox/reminders"), Json::array());
  const PageFactory factory = pageFactory(QStringLiteral("InboxPage"));
  ASSERT_NE(factory, nullptr);
  auto* page = qobject_cast<InboxPage*>(factory(s(), PageRoute{}, h->window.get()));
  ASSERT_NE(page, nullptr);
  h->show(page);
  // The key joins the tab's name and a reload number: switching tabs gives reminders-0, and
  // marking all as read raises that to reminders-1.
  EXPECT_EQ(page->listKey(), QStringLiteral("all-0"));
  ASSERT_TRUE(waitUntil([&] { return page->shown() == QLatin1String("list"); }));
  EXPECT_EQ(rest.count("GET", QStringLiteral("/inbox/all")), 1);
  QTest::mouseClick(page->findChild<TabChip*>(QStringLiteral("tab-chip-reminders")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return rest.count("GET", QStringLiteral("/inbox/reminders")) == 1; }));
  EXPECT_EQ(page->listKey(), QStringLiteral("reminders-0"));
  rest.on("POST", QStringLiteral("/inbox/read-all"), Json::object());
  QTest::mouseClick(buttonWithKey(page, QStringLiteral("markAllRead")), Qt::LeftButton);
  // The second GET is the reload itself. Waiting for it, rather than for the POST, shows that the
  // list is fetched again after the click.
  ASSERT_TRUE(waitUntil([&] { return rest.count("GET", QStringLiteral("/inbox/reminders")) == 2; }));
  EXPECT_EQ(page->listKey(), QStringLiteral("reminders-1"));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/inbox/read-all")), 1);
}

TEST_F(InboxPageView, AFailedLoadOffersRetry) {
  make();
  rest.fail("GET", QStringLiteral("/inbox/all"), 500, "boom");
  auto* page = new InboxPage(chatDeps(s()), false, h->window.get());
  h->show(page);
  ASSERT_TRUE(waitUntil([&] { return page->shown() == QLatin1String("error"); }));
  // This answer takes the place of the failure registered above for the same path. Without it the
  // retry would meet the 500 again.
  rest.on("GET", QStringLiteral("/inbox/all"), Json::array());
  QTest::mouseClick(buttonWithKey(page, QStringLiteral("retry")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->shown() == QLatin1String("list"); }));
}

TEST_F(InboxPageView, ThePopupClosesOnInvitationsAndStaysOnAMessage) {
  make();
  // A plain widget fills the window, so the InboxPage found further down can only be the one in
  // the popup.
  h->show(new QWidget(h->window.get()));
  const Json message{{"id", "55"}, {"channel_id", "77"}, {"content", "hello"}, {"author", {{"id", "2"}, {"username", "pal"}}}};
  rest.on("GET", QStringLiteral("/inbox/all"), Json::array({message}));
  auto* anchor = new QWidget(h->window.get());
  // The anchor spans x 1200 to 1232, which lies inside the default window width of 1280.
  anchor->setGeometry(1200, 0, 32, 32);
  anchor->show();
  auto closed = std::make_shared<bool>(false);
  // The lambda captures nothing on purpose: a coroutine's parameters are kept in its frame, while
  // captures would belong to a closure that may be gone by the time it resumes. The shared flag
  // stays valid for the same reason.
  auto watch = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  // The task of showInbox ends when the popup closes, so the flag set after it tells whether the
  // popup is still open.
  detach(watch(showInbox(chatDeps(s()), anchor), closed), "test inbox");
  h->settle();
  InboxPage* page = h->window->findChild<InboxPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->popup());
  ASSERT_TRUE(waitUntil([&] { return page->list() && !page->list()->empty(); }));
  // The row's key is made of the channel id and then the message id, here 77 and 55.
  SlimInboxRow* row = page->list()->row(QStringLiteral("inbox:77:55"));
  ASSERT_NE(row, nullptr);
  row->open();
  h->settle();
  EXPECT_FALSE(*closed) << "a message leaves the popup open";
  QTest::mouseClick(page->invitationsTile(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return *closed; })) << "invitations close it";
}

class SearchPageView : public InboxScreens {};

TEST_F(SearchPageView, FromAnIdAndEnterSendsTheQueryAndTheCountIsAnnounced) {
  make();
  h->root.setGuilds({{"home", {{"general", "text"}}}});
  // This opens the first channel of the first guild before the page is built. That guild's id is
  // the guild_id=10 expected in the request.
  h->root.openGuildChannel(0, 0);
  const PageFactory factory = pageFactory(QStringLiteral("SearchPage"));
  ASSERT_NE(factory, nullptr);
  auto* page = qobject_cast<SearchPage*>(factory(s(), PageRoute{}, h->window.get()));
  ASSERT_NE(page, nullptr);
  h->show(page);
  rest.on("GET", QStringLiteral("/search"),
          Json{{"messages", Json::array({Json{{"id", "5"}, {"channel_id", "100"}, {"content", "hi there"},
                                              {"author", {{"id", "42"}, {"username", "pal"}}}}})},
               {"total", 1}});
  auto* edit = qobject_cast<QLineEdit*>(page->queryField()->input());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // The typed text has to be split: from:42 becomes author_id=42, and only the remaining hi is
  // sent as q.
  QTest::keyClicks(edit, QStringLiteral("from:42 hi"));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return page->resultIds() == QStringList{"5"}; }));
  const QStringList sent = rest.requests().filter(QStringLiteral("GET /search"));
  // One request after ten typed characters and Enter shows that typing alone sends nothing.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent[0].contains(QStringLiteral("author_id=42"))) << sent[0].toStdString();
  EXPECT_TRUE(sent[0].contains(QStringLiteral("q=hi"))) << sent[0].toStdString();
  EXPECT_TRUE(sent[0].contains(QStringLiteral("guild_id=10"))) << sent[0].toStdString();
  EXPECT_EQ(page->countLine()->text(),
            h->t("searchResultsCount").replace("{shown}", "1").replace("{total}", "1"));
}

TEST_F(SearchPageView, AMalformedDateSendsNothing) {
  make();
  auto* page = new SearchPage(chatDeps(s()), h->window.get());
  h->show(page);
  // The text has the form of a date, but February 2023 has 28 days, so the check must go by the
  // calendar and not just by the digits.
  page->query()->setText(QStringLiteral("before:2023-02-30"));
  // Running the search to its end makes the later count of zero meaningful, as no request can
  // still be on its way.
  await(page->runSearch());
  EXPECT_TRUE(page->invalidDate());
  EXPECT_EQ(page->queryField()->errorText(), std::optional<QString>(h->t("searchInvalidDate")));
  EXPECT_EQ(rest.count("GET", QStringLiteral("/search")), 0);
}

TEST_F(SearchPageView, AnAnswerOfAnotherScopeIsDropped) {
  make();
  auto* page = new SearchPage(chatDeps(s()), h->window.get());
  h->show(page);
  rest.on("GET", QStringLiteral("/search"),
          Json{{"messages", Json::array({Json{{"id", "5"}, {"channel_id", "100"}, {"content", "x"}}})}, {"total", 1}});
  // The answer is held back so that the account can change while the request is in flight.
  rest.hold("GET", QStringLiteral("/search"));
  page->query()->setText(QStringLiteral("secret"));
  auto done = std::make_shared<bool>(false);
  auto watch = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  detach(watch(page->runSearch(), done), "test search");
  // The request must have reached the service before the account changes. Otherwise the search
  // could start under the new account and the test would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("GET", QStringLiteral("/search")) == 1; }));
  h->root.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  h->settle();
  EXPECT_TRUE(page->query()->text().isEmpty()) << "another account clears the text";
  rest.release("GET", QStringLiteral("/search"));
  // Once the search task has ended, the late answer has been handled, so empty results mean that
  // it was dropped and not that it is yet to come.
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  h->settle();
  EXPECT_TRUE(page->resultIds().isEmpty());
  EXPECT_FALSE(page->search()->searched());
}

}  // namespace
}  // namespace kivora::test
