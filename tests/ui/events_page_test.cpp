// The events page as a person uses it, offscreen: the open server's events
// in the month, week and list, the keys that step and switch, chips reached
// by Tab that open the detail or its menu form, the loads that a server
// switch, the gateway and the window coming back start, the create button a
// refusal hides until the language changes, and the month's measure that a
// one-pixel resize leaves alone. The page comes from the router's factory
// over the real state too.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>

#include "data/api_error.h"
#include "events_screen.h"
#include "model/async/value_signal.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "support/await.h"
#include "ui/events/calendar_views.h"
#include "ui/events/event_editor.h"
#include "ui/events/events_page.h"
#include "ui/kit/k_field.h"
#include "ui/shell/app_visibility.h"
#include "ui/shell/page_router.h"

namespace kivora::test {
namespace {

// The rule names no weekday, so the day comes from the start. COUNT=6 gives 4, 11, 18 and 25
// March, then 1 and 8 April in UTC.
Json weeklyLate() {
  // Tuesdays at 23:30 in São Paulo: Wednesdays in UTC.
  return Json{{"id", "late"},
              {"guild_id", "g1"},
              {"name", "Late raid"},
              {"kind", "weekly"},
              {"starts_at", "2026-03-04T02:30:00Z"},
              {"ends_at", "2026-03-04T03:30:00Z"},
              {"rrule", "FREQ=WEEKLY;COUNT=6"}};
}

// The times carry no Z, unlike those of the weekly event, so the page has to read both forms. It
// lasts 72 hours and so runs over several days.
Json festival() {
  return Json{{"id", "fest"}, {"guild_id", "g1"}, {"name", "Festival"}, {"kind", "season"},
              {"starts_at", "2026-03-10T00:00:00"}, {"ends_at", "2026-03-13T00:00:00"}};
}

// Runs the page on dependencies a test can steer. A test changes a member such as guildJson,
// languageRevision or eventsByPath and then calls stateChanged() or guildEvent(); changing the
// member alone tells the page nothing.
class PageScreen : public EventsScreen {
 public:
  explicit PageScreen(QSize size = QSize(1280, 800)) : EventsScreen(size) {
    // The table is read when a request is answered, so a test may change eventsByPath between two
    // loads. A path that is not in it gives an empty list, not an error, and any other request
    // gets an empty value.
    answer = [this](const SentRequest& r) -> Json {
      if (r.method == u"GET" && r.path.endsWith(u"/events")) return eventsByPath.value(r.path, Json::array());
      return Json();
    };
  }
  QHash<QString, Json> eventsByPath{{QStringLiteral("/guilds/g1/events"), Json::array({weeklyLate(), festival()})}};
  bool allowed = true;
  qint64 languageRevision = 1;
  // Holds the callbacks the page registers. The owner passed along with them is not kept, so
  // nothing removes a callback when its page goes: call them only while the page lives.
  std::vector<std::function<void()>> followers;
  std::vector<std::function<void(QString)>> guildEventFollowers;

  EventsPageDeps pageDeps() {
    EventsPageDeps d;
    d.events = deps();
    d.follow = [this](QObject*, std::function<void()> changed) { followers.push_back(std::move(changed)); };
    d.followGuildEvents = [this](QObject*, std::function<void(QString)> changed) {
      guildEventFollowers.push_back(std::move(changed));
    };
    // Only the exact bit for managing events is granted. A question about another permission, or
    // about several at once, is answered with no.
    d.can = [this](quint64 bits) { return allowed && bits == kManageEventsBit; };
    d.languageRevision = [this] { return languageRevision; };
    // Passes the server's message through unchanged, so a test can expect the very words it threw.
    d.errorMessage = [](const ApiError& e) { return e.message(); };
    d.followVisibility = followAppVisibility;
    return d;
  }
  // On return the first load has been sent and, unless a gate holds it, answered. The tests read
  // the page without settling again.
  EventsPage* make() {
    auto* page = new EventsPage(pageDeps());
    show(page);
    return page;
  }
  // Runs the callbacks as a change of the app's state would. A callback must not register another
  // one meanwhile, because the vector could move under the loop.
  void stateChanged() {
    for (auto& f : followers) f();
    settle();
  }
  // Stands in for the gateway. The id is that of a server, not of an event, and the page decides
  // whether it concerns it.
  void guildEvent(const QString& id) {
    for (auto& f : guildEventFollowers) f(id);
    settle();
  }
  // Each comparison adds 0 or 1. Only GET counts, because creating an event posts to the same path
  // and would otherwise look like a load.
  int loadsOf(const QString& path) const {
    int n = 0;
    for (const SentRequest& r : sent) n += r.method == u"GET" && r.path == path;
    return n;
  }
  QList<EventChip*> chips(EventsPage* page) const { return page->findChildren<EventChip*>(); }
  // Gives the ids, not the names, of the events that have a visible chip. Several chips of one
  // event count once: the weekly event's chips and the festival's become {"fest", "late"}, sorted
  // so that the layout order does not matter.
  QStringList chipNames(EventsPage* page) const {
    QStringList out;
    for (EventChip* c : chips(page))
      if (c->isVisibleTo(page)) out << stringAt(c->entry().event(), "id");
    out.sort();
    out.removeDuplicates();
    return out;
  }
  // Sends the key to `w` without moving the focus, so a test about focus has to set it first.
  void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, k, mods);
    settle();
  }
};

// The local date as text, such as 2026-03-10, which is also the ending of the names of the day
// blocks.
QString pageDay(Instant t) { return localDate(t).toString(Qt::ISODate); }

}  // namespace

TEST(EventsPage, ShowsTheOpenServersEventsInTheMonth) {
  PageScreen s;
  EventsPage* page = s.make();
  EXPECT_EQ(s.loadsOf(QStringLiteral("/guilds/g1/events")), 1);
  EXPECT_FALSE(page->loading());
  EXPECT_EQ(page->view(), calendar::CalendarView::month);
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("calendar-month"))->isVisibleTo(page), true);
  EXPECT_EQ(s.chipNames(page), (QStringList{"fest", "late"}));
  // The six weekly occurrences of which March's window shows all but none
  // lost, and the festival once.
  int late = 0;
  for (const calendar::Entry& e : page->entries()) late += stringAt(e.event(), "id") == u"late";
  // Five of the six fall in the window: four in March and 1 April, which the grid still shows. The
  // one on 8 April lies past its end.
  EXPECT_EQ(late, 5);
  auto* period = page->findChild<QLabel*>(QStringLiteral("calendar-period"));
  ASSERT_TRUE(period);
  EXPECT_FALSE(period->text().isEmpty());
  auto* zone = page->findChild<QLabel*>(QStringLiteral("calendar-zone"));
  ASSERT_TRUE(zone);
  EXPECT_TRUE(zone->text().contains(u"UTC"));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-create")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-subscribe")));
}

// The step depends on the view: seven days in the week, 31 in the list, and the first of the next
// month in the month view. Each part starts from today again, so the distances can be checked
// exactly.
TEST(EventsPage, KeysStepAndSwitchOnlyWhileThePageHoldsTheFocus) {
  PageScreen s;
  EventsPage* page = s.make();
  page->setFocus();
  s.settle();
  const Instant today = page->selectedDay();
  s.key(page, Qt::Key_S);
  EXPECT_EQ(page->view(), calendar::CalendarView::week);
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-week")));
  s.key(page, Qt::Key_Right);
  EXPECT_EQ(page->selectedDay(), calendar::nextDay(today, 7));
  // A modifier leaves the key to others.
  s.key(page, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(page->selectedDay(), calendar::nextDay(today, 7));
  s.key(page, Qt::Key_Left);
  s.key(page, Qt::Key_Left);
  // Two presses from one week ahead: the first lands on today, the second a week before it.
  EXPECT_EQ(page->selectedDay(), calendar::nextDay(today, -7));
  s.key(page, Qt::Key_Home);
  EXPECT_EQ(page->selectedDay(), today);
  s.key(page, Qt::Key_L);
  EXPECT_EQ(page->view(), calendar::CalendarView::list);
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-list")));
  s.key(page, Qt::Key_Right);
  EXPECT_EQ(page->selectedDay(), calendar::nextDay(today, 31));
  s.key(page, Qt::Key_T);
  EXPECT_EQ(page->selectedDay(), today);
  s.key(page, Qt::Key_M);
  EXPECT_EQ(page->view(), calendar::CalendarView::month);
  s.key(page, Qt::Key_Right);
  const QDate next = localDate(today).addMonths(1);
  // The month view goes to the first day, not to the same day of the next month. From 10 March the
  // right key selects 1 April.
  EXPECT_EQ(pageDay(page->selectedDay()), QDate(next.year(), next.month(), 1).toString(Qt::ISODate));

  // With a chip holding the focus, T is the chip's.
  s.key(page, Qt::Key_T);
  QList<EventChip*> chips = s.chips(page);
  ASSERT_FALSE(chips.isEmpty());
  s.key(page, Qt::Key_S);
  // The chips are fetched again because the switch to the week replaces the view that held the
  // earlier ones.
  chips = s.chips(page);
  ASSERT_FALSE(chips.isEmpty());
  chips[0]->setFocus(Qt::TabFocusReason);
  s.settle();
  // The page counts as focused while a child of it holds the focus, yet its letter keys must not
  // work then. The M sent to the chip therefore leaves the week in place.
  EXPECT_TRUE(page->focused());
  s.key(chips[0], Qt::Key_M);
  EXPECT_EQ(page->view(), calendar::CalendarView::week);
}

TEST(EventsPage, TabReachesAChipEnterOpensTheDetailShiftF10ItsMenuForm) {
  PageScreen s;
  EventsPage* page = s.make();
  page->setFocus();
  s.settle();
  s.key(page, Qt::Key_L);
  QWidget* chip = nullptr;
  // Each Tab goes to whatever holds the focus at that moment, as it would for a person. The limit
  // of 30 ends the loop if no chip is ever reached, and the check after it then fails.
  for (int i = 0; i < 30 && !chip; ++i) {
    s.key(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Tab);
    chip = qobject_cast<EventChip*>(QApplication::focusWidget());
  }
  ASSERT_TRUE(chip) << "Tab never reached a chip";
  // The focus gave it its name and tooltip: the description, as a screen
  // reader reads it.
  EXPECT_EQ(chip->toolTip(), chip->accessibleName());
  EXPECT_TRUE(chip->accessibleName().contains(QStringLiteral(" · ")));
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(chip);
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->role(), QAccessible::Button);
  EXPECT_EQ(spoken->text(QAccessible::Name), chip->accessibleName());
  s.key(chip, Qt::Key_Return);
  EventDetail* detail = s.window->findChild<EventDetail*>();
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->menuForm());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  s.settle();
  // Waits up to two seconds for the detail to go. If the old one were still there, the search
  // after Shift+F10 could find it instead of the new one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.window->findChild<EventDetail*>(); }, 2000));
  // The chip is looked up afresh here, so the second half does not depend on the earlier one
  // having outlived the detail.
  chip = s.chips(page).value(0);
  chip->setFocus(Qt::TabFocusReason);
  s.key(chip, Qt::Key_F10, Qt::ShiftModifier);
  detail = s.window->findChild<EventDetail*>();
  ASSERT_TRUE(detail);
  // The same widget serves both ways in; menuForm() is what tells the menu from the full detail.
  EXPECT_TRUE(detail->menuForm());
}

// The chip is never focused here, so its name has to be made when a screen reader asks for it, and
// its tooltip when the pointer rests on it.
TEST(EventsPage, AChipNotYetFocusedIsNamedForAScreenReaderAndItsTooltip) {
  PageScreen s;
  EventsPage* page = s.make();
  EventChip* chip = s.chips(page).value(0);
  ASSERT_TRUE(chip);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(chip);
  ASSERT_TRUE(spoken);
  const QString name = spoken->text(QAccessible::Name);
  EXPECT_TRUE(name.startsWith(stringAt(chip->entry().event(), "name") + QStringLiteral(" · "))) << name.toStdString();
  QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), chip->mapToGlobal(QPoint(4, 4)));
  // sendEvent delivers the event before it returns, so the tooltip can be read on the next line
  // without settling.
  QApplication::sendEvent(chip, &hover);
  EXPECT_EQ(chip->toolTip(), name);
  // Pressing it as a screen reader does opens the detail.
  ASSERT_TRUE(spoken->actionInterface());
  spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  s.settle();
  EXPECT_TRUE(s.window->findChild<EventDetail*>());
}

// Both loads are under way at once, g1's first and then g2's. When the gate opens both are
// answered, and if the old answer were taken the page would show g1's "fest" and "late" under g2.
TEST(EventsPage, ASwitchOfServerMidLoadDropsTheOldAnswer) {
  PageScreen s;
  s.eventsByPath[QStringLiteral("/guilds/g2/events")] =
      Json::array({Json{{"id", "other"}, {"name", "Other"}, {"starts_at", "2026-03-05T10:00:00Z"},
                        {"ends_at", "2026-03-05T11:00:00Z"}}});
  RequestGate gate;
  s.gate = &gate;
  EventsPage* page = s.make();
  EXPECT_TRUE(page->loading());
  s.guildJson["id"] = "g2";
  s.stateChanged();
  EXPECT_EQ(page->guildId(), u"g2");
  // The switch has to start its own load at once, without waiting for the first to be answered.
  ASSERT_EQ(s.sent.size(), 2u);
  gate.release();
  s.settle();
  EXPECT_FALSE(page->loading());
  EXPECT_EQ(s.chipNames(page), (QStringList{"other"}));
}

// An event for g9 must cost no request. The list for g1 is changed before its event arrives, so
// the chips prove that the new answer was shown and not just asked for.
TEST(EventsPage, ReloadsForItsOwnServersGatewayEventsOnly) {
  PageScreen s;
  EventsPage* page = s.make();
  ASSERT_EQ(s.loadsOf(QStringLiteral("/guilds/g1/events")), 1);
  s.guildEvent(QStringLiteral("g9"));
  EXPECT_EQ(s.sent.size(), 1u);
  s.eventsByPath[QStringLiteral("/guilds/g1/events")] = Json::array({festival()});
  s.guildEvent(QStringLiteral("g1"));
  EXPECT_EQ(s.loadsOf(QStringLiteral("/guilds/g1/events")), 2);
  EXPECT_EQ(s.chipNames(page), (QStringList{"fest"}));
  // A change that is neither the server nor the language loads nothing.
  s.stateChanged();
  EXPECT_EQ(s.sent.size(), 2u);
}

TEST(EventsPage, TheWindowComingBackReloadsOnce) {
  PageScreen s;
  ValueSignal<bool> visible(true);
  // The page follows visibility through followAppVisibility, so this object is put on the window
  // before the page is made.
  auto* visibility = new AppVisibility(s.window.get(), visible);
  EventsPage* page = s.make();
  ASSERT_TRUE(page);
  ASSERT_EQ(s.sent.size(), 1u);
  visible.set(false);
  s.settle();
  EXPECT_FALSE(visibility->on());
  EXPECT_EQ(s.sent.size(), 1u);
  // Only the step from hidden to visible loads. Hiding sends nothing, and setting true a second
  // time is no change, so the count stays at two.
  visible.set(true);
  s.settle();
  EXPECT_EQ(s.sent.size(), 2u);
  visible.set(true);
  s.settle();
  EXPECT_EQ(s.sent.size(), 2u);
}

// The permission stays granted throughout, so the refusal alone hides the button. It goes through
// the real editor: the button opens it, the save is refused, and the page remembers that.
TEST(EventsPage, ForbiddenHidesCreateUntilTheLanguageChanges) {
  PageScreen s;
  EventsPage* page = s.make();
  ASSERT_TRUE(page->canCreate());
  // Only the POST is refused. Loads still get a list, so the page itself shows no error that could
  // hide the button for another reason.
  s.answer = [](const SentRequest& r) -> Json {
    if (r.method == u"POST") throw ApiError(QStringLiteral("forbidden"), QStringLiteral("no"), 403);
    return Json::array();
  };
  auto* create = page->findChild<QAbstractButton*>(QStringLiteral("calendar-create"));
  ASSERT_TRUE(create);
  create->setFocus(Qt::TabFocusReason);
  s.key(create, Qt::Key_Space);
  EventEditor* editor = s.window->findChild<EventEditor*>();
  ASSERT_TRUE(editor);
  QTest::keyClicks(qobject_cast<QLineEdit*>(editor->nameField()->input()), QStringLiteral("Party"));
  editor->saveButton()->setFocus(Qt::TabFocusReason);
  s.key(editor->saveButton(), Qt::Key_Space);
  // The refusal travels from the request through the closing editor to the page, so the test waits
  // for the page's own flag and not for a fixed time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->createForbidden(); }, 3000));
  s.settle();
  EXPECT_FALSE(page->canCreate());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("calendar-create")));
  EXPECT_FALSE(s.toastTexts().isEmpty());
  // The same server and language keep it hidden; another language brings it back.
  s.stateChanged();
  EXPECT_FALSE(page->canCreate());
  // The page compares the revision with the one it saw before, so the number has to change before
  // the callbacks run.
  s.languageRevision = 2;
  s.stateChanged();
  EXPECT_TRUE(page->canCreate());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-create")));
}

// The error takes the place of the month, while the controls above it stay. Retry must clear the
// error and bring the month back.
TEST(EventsPage, AFailedLoadShowsTheErrorWithRetryAndKeepsTheHeader) {
  PageScreen s;
  s.answer = [](const SentRequest&) -> Json { throw ApiError(QStringLiteral("unavailable"), QStringLiteral("Down"), 503); };
  EventsPage* page = s.make();
  ASSERT_TRUE(page->error());
  EXPECT_EQ(*page->error(), u"Down");
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-error")));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("calendar-month")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-controls")));
  // The answer is replaced before the click, because the retry sends its request at once and would
  // otherwise fail again.
  s.answer = [](const SentRequest&) -> Json { return Json::array({festival()}); };
  auto* retry = page->findChild<QAbstractButton*>(QStringLiteral("calendar-retry"));
  ASSERT_TRUE(retry);
  retry->click();
  s.settle();
  EXPECT_FALSE(page->error());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-month")));
}

// The month keeps its grid and adds a line and a create button, while the list has an empty state
// of its own.
TEST(EventsPage, AnEmptyServerSaysSoInEachView) {
  PageScreen s;
  s.eventsByPath[QStringLiteral("/guilds/g1/events")] = Json::array();
  EventsPage* page = s.make();
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-empty-line")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-empty-create")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-month")));
  // Switches by command, which needs no focus on the page as the letter keys do.
  page->command(QStringLiteral("list"));
  s.settle();
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-empty-list")));
}

// Counts the measures, not the height, so a needless one shows even when its result is the same.
// One pixel more adds none; going from 801 to 860 adds exactly one.
TEST(EventsPage, AOnePixelResizeDoesNotMeasureTheMonthAgain) {
  PageScreen s;
  EventsPage* page = s.make();
  ASSERT_TRUE(page->monthHeight());
  const int measures = page->monthMeasures();
  EXPECT_GE(measures, 1);
  s.resize(QSize(1280, 801));
  EXPECT_EQ(page->monthMeasures(), measures);
  s.resize(QSize(1280, 860));
  EXPECT_EQ(page->monthMeasures(), measures + 1);
  // Settling once more shows that a measure does not bring about another through the layout it
  // changes.
  s.settle();
  EXPECT_EQ(page->monthMeasures(), measures + 1);
}

// Tests both sides of the 600-pixel limit: 560 is small, 700 is not. The width is followed while
// the page is open, not just read when it is made.
TEST(EventsPage, NarrowBelowSixHundredPixels) {
  PageScreen s(QSize(560, 800));
  EventsPage* page = s.make();
  EXPECT_TRUE(page->small());
  // The narrow month has the selected day's block under the grid.
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-agenda-") + pageDay(page->selectedDay())));
  page->command(QStringLiteral("week"));
  s.settle();
  // The narrow week has one block for each of its seven days. Once the page is wide, scrolling
  // hour columns show the week.
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("calendar-week"))
                ->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^calendar-agenda-")))
                .size(),
            7);
  s.resize(QSize(700, 800));
  EXPECT_FALSE(page->small());
  EXPECT_FALSE(page->findChildren<QScrollArea*>(QRegularExpression(QStringLiteral("^calendar-week-hours-"))).isEmpty());
}

// With no server open the page must not load, and it offers neither subscribing nor creating, but
// the empty month still shows. This one runs on the real state, not on the steered dependencies.
TEST(EventsPage, TheRouterBuildsItOverTheStateWithoutAServer) {
  WidgetFixture f({.state = {.texts = true}});
  const PageFactory factory = pageFactory(QStringLiteral("EventsPage"));
  ASSERT_NE(factory, nullptr);
  // The factory returns a general widget, so the cast also checks that the name leads to this kind
  // of page.
  auto* page = qobject_cast<EventsPage*>(factory(*f.root.state, PageRoute{}, nullptr));
  ASSERT_NE(page, nullptr);
  f.show(page);
  EXPECT_TRUE(page->guildId().isEmpty());
  EXPECT_FALSE(page->loading());
  EXPECT_TRUE(page->entries().empty());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("calendar-subscribe")));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("calendar-create")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("calendar-month")));
}

// Covers the stretch before the page: a gateway message becomes the area's signal. Its first
// argument is the server's id "g5", not the event's "e1", as the page compares it with its own
// server.
TEST(EventsPage, TheGatewaysGuildEventsReachThePageThroughTheCommunityArea) {
  WidgetFixture f({.state = {.texts = true}});
  QSignalSpy spy(&f.root.state->community(), &CommunityArea::guildEventChanged);
  f.root.send("GUILD_EVENT_UPDATE", Json{{"guild_id", "g5"}, {"id", "e1"}});
  f.settle();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][0].toString(), u"g5");
}

}  // namespace kivora::test
