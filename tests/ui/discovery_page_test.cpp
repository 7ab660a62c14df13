// The server directory as a person uses it: placeholders until the first
// page, the grid by window width, search on Enter only, paging with its
// failures and retries, late answers after a change of section, the list
// form kept across pages, and a card that opens the preview and joins once.
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/discovery/discovery_chips.h"
#include "ui/discovery/discovery_grid.h"
#include "ui/discovery/discovery_guild_card.h"
#include "ui/discovery/discovery_page.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/shell/discovery_deps.h"
#include "ui/shell/page_router.h"

using namespace kivora;
using namespace kivora::test;

namespace discovery_page_test {
namespace {

// Builds one directory answer with ids from `from` to from + count - 1, so page(20, 10, 34) holds
// 20 to 29. The counts follow from the id: server 1 has 11 members and 1 online. Without `next`
// the next_offset field is left out entirely, which the page reads as the end of the section.
Json page(int from, int count, std::optional<int> next) {
  Json guilds = Json::array();
  for (int i = from; i < from + count; ++i)
    guilds.push_back(Json{{"id", std::to_string(i)},
                          {"name", "Server " + std::to_string(i)},
                          {"description", "About " + std::to_string(i)},
                          {"member_count", 10 + i},
                          {"online_count", i}});
  Json answer{{"guilds", guilds}};
  if (next) answer["next_offset"] = *next;
  return answer;
}

const QString kPath = QStringLiteral("/discovery/guilds");

// The page is not built until open(), so a test can first set answers, failures or holds, and the
// first request then meets them. The server is declared before the fixture because the fixture's
// initializer needs its address.
struct DirectoryScreen {
  explicit DirectoryScreen(QSize size = QSize(1200, 800)) : f({.state = {.apiBase = rest.apiBase()}, .size = size}) {
    f.root.state->navigation().open(QStringLiteral("explore"));
  }
  DiscoveryPage* open() {
    view = new DiscoveryPage(discoveryDeps(*f.root.state));
    f.show(view);
    return view;
  }
  // Counts requests since the start of the test, not since the last call, and accepts more than n.
  // After a key or click it is called before waitSettled(), which could otherwise return at once
  // because the new load has not begun.
  bool waitRequests(int n) {
    return QTest::qWaitFor([&] { return rest.count("GET", kPath) >= n; }, 5000);
  }
  bool waitSettled() {
    return QTest::qWaitFor([&] { return !view->loading(); }, 5000);
  }
  // Gives the directory requests in the order sent, with their query strings, and leaves out
  // whatever else the window asks the server. Tests compare whole strings, so the order of the
  // query parameters matters too.
  QStringList directoryRequests() const {
    QStringList out;
    for (const QString& r : rest.requests())
      if (r.startsWith(QStringLiteral("GET /discovery/guilds"))) out << r;
    return out;
  }
  FakeRest rest;
  WidgetFixture f;
  QPointer<DiscoveryPage> view;
};

TEST(DiscoveryPage, PlaceholdersByWindowWidthUntilTheFirstAnswer) {
  // One width for each column count. The placeholders fill two rows, so 4, 6 and 8 are expected
  // for 2, 3 and 4 columns.
  for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{599, 2}, {800, 3}, {1200, 4}}) {
    DirectoryScreen s(QSize(width, 700));
    // Held before the page opens; otherwise the answer could replace the placeholders before they
    // are counted.
    s.rest.hold("GET", kPath);
    s.rest.on("GET", kPath, page(1, 5, std::nullopt));
    s.open();
    ASSERT_TRUE(s.waitRequests(1));
    EXPECT_EQ(s.view->skeletons().size(), 2 * columns) << width;
    EXPECT_TRUE(s.view->loading());
    s.rest.release("GET", kPath);
    ASSERT_TRUE(s.waitSettled());
    s.f.settle();
    EXPECT_TRUE(s.view->skeletons().isEmpty());
    // The real grid must use the same number of columns as the placeholders did, so the layout
    // does not jump when the answer arrives.
    EXPECT_EQ(s.view->grid()->metrics().columns, columns);
    EXPECT_EQ(s.view->guilds().size(), 5u);
    EXPECT_FALSE(s.view->grid()->cards().isEmpty());
    EXPECT_TRUE(s.view->loadMoreButton()->isHidden()) << "no next_offset: the end of the section";
  }
}

TEST(DiscoveryPage, QueryOrderAndSearchOnlyOnEnter) {
  DirectoryScreen s;
  s.rest.on("GET", kPath, page(1, 3, std::nullopt));
  s.open();
  ASSERT_TRUE(s.waitRequests(1));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_EQ(s.directoryRequests().value(0), u"GET /discovery/guilds?section=all&limit=24&offset=0");
  QLineEdit* search = s.view->searchField();
  search->setFocus();
  // The window system may grant focus late, so the typing starts only once the field really has
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, 2000));
  // The spaces around the word are there to be trimmed: the request after Enter must end in
  // q=cats.
  QTest::keyClicks(search, QStringLiteral("  cats  "));
  s.f.settle();
  EXPECT_EQ(s.rest.count("GET", kPath), 1) << "typing never searches";
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(s.waitRequests(2));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_EQ(s.directoryRequests().value(1), u"GET /discovery/guilds?section=all&limit=24&offset=0&q=cats");
  // Trimming leaves nothing, and the q parameter is then dropped instead of being sent empty.
  // Enter still loads the list again.
  search->setText(QStringLiteral("   "));
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(s.waitRequests(3));
  EXPECT_EQ(s.directoryRequests().value(2), u"GET /discovery/guilds?section=all&limit=24&offset=0")
      << "white space only is sent without q";
  EXPECT_EQ(s.rest.count("GET", kPath), 3);
}

TEST(DiscoveryPage, ChipsAreOneTabStopMovedWithArrows) {
  DirectoryScreen s;
  s.rest.on("GET", kPath, page(1, 3, std::nullopt));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  DiscoveryChips* categories = s.view->categoryChips();
  categories->setFocus();
  // The row of chips holds the focus as one widget and handles the arrow itself. Moving to the
  // next chip also chooses it, so the request goes out without Enter.
  QTest::keyClick(categories, Qt::Key_Right);
  ASSERT_TRUE(s.waitRequests(2));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_EQ(s.view->category(), u"gaming");
  EXPECT_TRUE(s.directoryRequests().last().endsWith(QStringLiteral("&category=gaming")));
  // A section clears the category and keeps the search.
  s.view->searchField()->setText(QStringLiteral("x"));
  DiscoveryChips* sections = s.view->sectionChips();
  sections->setFocus();
  QTest::keyClick(sections, Qt::Key_Right);
  ASSERT_TRUE(s.waitRequests(3));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_EQ(s.view->section(), u"featured");
  // The text was put into the field without Enter, yet it is sent as q=x: a change of section
  // reads the field as it stands. The category chosen before is gone from the query.
  EXPECT_EQ(s.directoryRequests().last(), u"GET /discovery/guilds?section=featured&limit=24&offset=0&q=x");
  EXPECT_EQ(s.view->category(), QString());
}

TEST(DiscoveryPage, AFailedSecondPageKeepsTheEntriesAndRetryAsksTheSameOffset) {
  DirectoryScreen s;
  // A full first page that names 24 as the next offset, so both the failed request and its retry
  // have a definite place to ask for.
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  ASSERT_EQ(s.view->guilds().size(), 24u);
  s.rest.fail("GET", kPath, 500, "boom");
  QTest::mouseClick(s.view->loadMoreButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->failed(); }, 5000));
  s.f.settle();
  EXPECT_EQ(s.view->guilds().size(), 24u) << "the entries stay";
  EXPECT_EQ(s.view->statusText(), s.f.t("discoverUnavailable"));
  EXPECT_FALSE(s.view->retryButton()->isHidden());
  // Failed: scrolling to the end asks nothing.
  const int before = s.rest.count("GET", kPath);
  QScrollBar* bar = s.view->scrollArea()->verticalScrollBar();
  // The end of the list normally loads the next page by itself. After a failure it must not, or
  // each scroll would repeat the failing request; only the retry button goes on.
  bar->setValue(bar->maximum());
  s.f.settle();
  EXPECT_EQ(s.rest.count("GET", kPath), before);
  s.rest.on("GET", kPath, page(25, 24, std::nullopt));
  QTest::mouseClick(s.view->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(s.waitRequests(before + 1));
  ASSERT_TRUE(s.waitSettled());
  // The failed step did not move the offset, so the retry asks for 24 again and the list grows
  // from 24 to 48 entries.
  EXPECT_TRUE(s.directoryRequests().last().contains(QStringLiteral("offset=24")));
  EXPECT_EQ(s.view->guilds().size(), 48u);
  EXPECT_FALSE(s.view->failed());
}

TEST(DiscoveryPage, ATextNextOffsetFailsTheStepButKeepsItsEntries) {
  DirectoryScreen s;
  Json bad = page(1, 4, std::nullopt);
  // A number sent as text is not accepted as an offset. The four servers in the same answer are
  // still shown, while the page counts the step as failed and offers the retry.
  bad["next_offset"] = "24";
  s.rest.on("GET", kPath, bad);
  s.open();
  ASSERT_TRUE(s.waitSettled());
  EXPECT_TRUE(s.view->failed());
  EXPECT_EQ(s.view->guilds().size(), 4u);
  s.rest.on("GET", kPath, page(5, 2, std::nullopt));
  QTest::mouseClick(s.view->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(s.waitRequests(2));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_TRUE(s.directoryRequests().last().contains(QStringLiteral("offset=0")))
      << "no offset was ever given: the same first page again";
}

TEST(DiscoveryPage, RepeatedIdsAreAppendedOnce) {
  DirectoryScreen s;
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  // Ids 20 to 29, of which 20 to 24 are already listed. Only 25 to 29 are added, giving 24 + 5 =
  // 29 entries.
  Json overlap = page(20, 10, 34);
  s.rest.on("GET", kPath, overlap);
  QTest::mouseClick(s.view->loadMoreButton(), Qt::LeftButton);
  ASSERT_TRUE(s.waitRequests(2));
  ASSERT_TRUE(s.waitSettled());
  EXPECT_EQ(s.view->guilds().size(), 29u);
  // The offset is taken from the answer and not worked out from the number of entries, which is 29
  // here because of the repeats.
  EXPECT_EQ(s.view->nextOffset(), std::optional<qint64>(34));
}

TEST(DiscoveryPage, AnAnswerAfterTheSectionChangedIsDropped) {
  DirectoryScreen s;
  // The one server the account itself has. Since the directory's answer is held, an entry in the
  // "mine" section can come only from here.
  s.f.root.setGuilds({{"Mine", {{"general", "text"}}}});
  s.rest.hold("GET", kPath);
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitRequests(1));
  s.view->chooseSection(QStringLiteral("mine"));
  s.f.settle();
  ASSERT_EQ(s.view->guilds().size(), 1u);
  EXPECT_EQ(stringAt(s.view->guilds()[0], "name"), u"Mine");
  // The late answer brings 24 servers and a next offset. The waits after it give it time to
  // arrive, so a list that still has one entry shows that it was dropped.
  s.rest.release("GET", kPath);
  s.f.settle();
  QTest::qWait(50);
  s.f.settle();
  EXPECT_EQ(s.view->guilds().size(), 1u) << "the late directory answer changes nothing";
  EXPECT_FALSE(s.view->loading());
}

TEST(DiscoveryPage, ScrollingNearTheEndAsksTheNextPageOnce) {
  DirectoryScreen s(QSize(1200, 600));
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.f.settle();
  // Held only after the first page is in, so the second page stays loading while the scroll bar is
  // checked.
  s.rest.hold("GET", kPath);
  QScrollBar* bar = s.view->scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  // A second move near the end, meant to ask again while the first request is still open. The
  // total must stay at 2: the first page and one more.
  bar->setValue(bar->maximum() - 1);
  ASSERT_TRUE(s.waitRequests(2));
  s.f.settle();
  EXPECT_EQ(s.rest.count("GET", kPath), 2) << "no second page while one loads";
  EXPECT_TRUE(s.directoryRequests().last().contains(QStringLiteral("offset=24")));
  EXPECT_FALSE(s.view->progress()->isHidden());
  s.rest.release("GET", kPath);
}

TEST(DiscoveryPage, CardsAreBuiltNearTheViewOnlyAndNamedForAssistiveTechnology) {
  DirectoryScreen s(QSize(1200, 700));
  Json big = page(1, 24, 24);
  s.rest.on("GET", kPath, big);
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.f.settle();
  const QList<DiscoveryGuildCard*> cards = s.view->grid()->cards();
  // The page has 24 entries, but a card exists only for those near the view, so a test cannot
  // expect cardFor() to find every listed server.
  EXPECT_LT(cards.size(), 24);
  DiscoveryGuildCard* first = s.view->grid()->cardFor(QStringLiteral("1"));
  ASSERT_NE(first, nullptr);
  // The spoken name carries the counts made by page(): for server 1 that is 1 online and 10 + 1 =
  // 11 members.
  EXPECT_EQ(first->accessibleName(), QStringLiteral("Server 1, 1 ") + s.f.t("online") + QStringLiteral(" · 11 ") + s.f.t("members"));
}

TEST(DiscoveryPage, TabWalksTheCardsInTheirOrderAfterAScroll) {
  DirectoryScreen s(QSize(1200, 700));
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.f.settle();
  QScrollBar* bar = s.view->scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  s.f.settle();
  ASSERT_EQ(s.view->grid()->cardFor(QStringLiteral("1")), nullptr) << "the first row was left behind";
  // From the first card made near the view, Tab goes through every later
  // server in the entries' order; the view follows the focus, so cards come
  // and go on the way.
  int first = 1;
  while (!s.view->grid()->cardFor(QString::number(first))) ++first;
  s.view->grid()->cardFor(QString::number(first))->setFocus(Qt::TabFocusReason);
  // The window settles after every Tab so the grid can scroll and build the cards around the new
  // focus before the next key. The key goes to whichever widget has the focus at that moment, and
  // the object name shows which server was reached.
  for (int id = first + 1; id <= 24; ++id) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    s.f.settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("discovery-guild-") + QString::number(id));
  }
}

TEST(DiscoveryPage, AFocusedCardDrawsItsRingAndLosesItAgain) {
  DirectoryScreen s(QSize(1200, 700));
  s.rest.on("GET", kPath, page(1, 24, 24));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.f.settle();
  DiscoveryGuildCard* card = s.view->grid()->cardFor(QStringLiteral("1"));
  ASSERT_NE(card, nullptr);
  // The rim's middle on the card's left edge, below the banner.
  const QPoint rim(0, card->height() - 20);
  // Grabbing paints the card there and then, so the colours can be compared without waiting for a
  // repaint. The same pixel is read before, during and after the focus.
  const QColor before = card->grab().toImage().pixelColor(rim);
  card->setFocus(Qt::TabFocusReason);
  const QColor focused = card->grab().toImage().pixelColor(rim);
  EXPECT_NE(focused, before);
  card->clearFocus();
  EXPECT_EQ(card->grab().toImage().pixelColor(rim), before);
}

TEST(DiscoveryPage, TheListFormIsKeptOnTheDevice) {
  DirectoryScreen s;
  // Must come before the page is opened, so that it has a store to write the choice to.
  s.f.root.usePreferences();
  ASSERT_NE(s.f.root.state->preferences(), nullptr);
  s.rest.on("GET", kPath, page(1, 3, std::nullopt));
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.view->setCompact(true);
  s.f.settle();
  EXPECT_EQ(s.f.root.state->preferences()->getBool(QStringLiteral("discovery.compact")), std::optional<bool>(true));
  ASSERT_FALSE(s.view->grid()->cards().isEmpty());
  EXPECT_TRUE(s.view->grid()->cards().first()->compact());
  // The first page is removed, so the new one can know the compact form only from the stored
  // preference.
  delete s.view;
  auto* again = new DiscoveryPage(discoveryDeps(*s.f.root.state));
  s.f.show(again);
  EXPECT_TRUE(again->compact());
}

TEST(DiscoveryPage, ACardOpensThePreviewAndEnterOnJoinJoinsOnce) {
  DirectoryScreen s;
  s.rest.on("GET", kPath, page(1, 3, std::nullopt));
  s.rest.on("POST", QStringLiteral("/discovery/guilds/2/join"), Json{{"id", "2"}, {"name", "Server 2"}});
  s.open();
  ASSERT_TRUE(s.waitSettled());
  s.f.settle();
  DiscoveryGuildCard* card = s.view->grid()->cardFor(QStringLiteral("2"));
  ASSERT_NE(card, nullptr);
  card->setFocus();
  // Enter on a focused card does what a click would: it opens the preview as a child of the
  // window. It may take a few turns of the event loop, hence the wait.
  QTest::keyClick(card, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.f.window->findChild<DiscoveryPreview*>() != nullptr; }, 3000));
  DiscoveryPreview* preview = s.f.window->findChild<DiscoveryPreview*>();
  ASSERT_NE(preview->joinButton(), nullptr);
  EXPECT_EQ(preview->joinButton()->labelKey(), u"join");
  KButton* join = preview->joinButton();
  join->setFocus();
  QTest::keyClick(join, Qt::Key_Return);
  // The second Enter follows straight after the first, while the join is still under way, and must
  // not send another request.
  QTest::keyClick(join, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.count("POST", QStringLiteral("/discovery/guilds/2/join")) >= 1; },
                              5000));
  // Gives a second join time to reach the server before the exact count is taken; the wait above
  // would be content with one or more.
  QTest::qWait(50);
  s.f.settle();
  EXPECT_EQ(s.rest.count("POST", QStringLiteral("/discovery/guilds/2/join")), 1) << "one join per press";
  // Closes any menu left active, so it does not outlive this test and reach the next one.
  if (KMenuHost* menu = KMenuHost::active()) menu->dismiss();
  s.f.settle();
}

TEST(DiscoveryPage, ThePageRouterBuildsThePage) {
  DirectoryScreen s;
  s.rest.on("GET", kPath, page(1, 1, std::nullopt));
  // Pages are looked up by name, so this string must match the one the router registers. For the
  // two other names below only the presence of a factory is checked.
  const PageFactory factory = pageFactory(QStringLiteral("DiscoveryPage"));
  ASSERT_NE(factory, nullptr);
  QWidget* built = factory(*s.f.root.state, PageRoute{}, s.f.window.get());
  EXPECT_NE(qobject_cast<DiscoveryPage*>(built), nullptr);
  EXPECT_NE(pageFactory(QStringLiteral("GuildAccessPreviewPage")), nullptr);
  EXPECT_NE(pageFactory(QStringLiteral("SocialInvitationsPage")), nullptr);
  // The page is deleted here, while the state and the window it was built on still exist.
  delete built;
}

}  // namespace
}  // namespace discovery_page_test
