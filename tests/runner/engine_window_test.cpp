// The runner's main window: where it opens, how it starts, the tray icon and
// its menu, what the close button does with and without a tray, and what a
// later start's activation does.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "runner/runner_harness.h"
#include "runner/window_origin.h"

using kivora::ActivationId;
using kivora::EncodableList;
using kivora::EncodableMap;
using kivora::EncodableValue;
using kivora::EngineWindow;
using kivora::OverlayPerson;
using kivora::TrayIconLook;
using kivora::TrayMenuItem;
using kivora::test::ApplicationCall;
using kivora::test::Outcome;
using kivora::test::RunnerHarness;
using kivora::test::waitUntil;

namespace {

struct OriginCase {
  const char* name;
  QRect screen;
  QRect workArea;
  QPoint origin;
};

// Makes gtest name the case in a failure instead of dumping the bytes of its rectangles.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class WindowOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(WindowOriginTest, CentresTheWindowFromTheScreensCorner) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(kivora::mainWindowOrigin(c.screen, c.workArea), c.origin);
}

// The offset is half of what the work area leaves beyond 1440 x 900, added to the corner of the
// screen and not of the work area. Wide gives (2560 - 1440) / 2 = 560 and (1400 - 900) / 2 = 250.
// PanelOnTheLeft gives (2512 - 1440) / 2 = 536, without the panel's 48. SecondScreenAsPrimary adds
// its corner: 1920 + 560 = 2480. A work area smaller than the window gives 0 and not a negative
// offset, and an excess of one pixel is halved down to 0.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, WindowOriginTest,
    testing::Values(OriginCase{"Wide", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, {560, 250}},
                    // 1920 x 1040 physical at 144 DPI: Qt reports 1280 x 693 logical.
                    OriginCase{"ScaledLaptop", {0, 0, 1280, 720}, {0, 0, 1280, 693}, {0, 0}},
                    OriginCase{"Small", {0, 0, 1366, 768}, {0, 0, 1366, 728}, {0, 0}},
                    OriginCase{"PanelOnTheLeft", {0, 0, 2560, 1440}, {48, 0, 2512, 1440}, {536, 270}},
                    OriginCase{"OddExcess", {0, 0, 1441, 901}, {0, 0, 1441, 901}, {0, 0}},
                    OriginCase{"SecondScreenAsPrimary", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, {2480, 250}}),
    [](const testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

TEST(EngineWindowTest, OpensAt1440By900WithTheTitleAndShowsItself) {
  RunnerHarness runner;
  ASSERT_TRUE(runner.created);
  EXPECT_EQ(runner.window->windowTitle(), "Kivora");
  EXPECT_EQ(runner.window->size(), QSize(1440, 900));
  EXPECT_TRUE(runner.window->isVisible());
  // The application's view fills the window.
  ASSERT_NE(runner.window->view(), nullptr);
  EXPECT_EQ(runner.window->view()->parentWidget(), runner.window.get());
}

// The window is created but not shown, and the application gets the start arguments unchanged and
// in order, so it can decide itself when to appear.
TEST(EngineWindowTest, AHiddenStartLeavesTheWindowToTheApplication) {
  RunnerHarness runner(true, {"--start-minimized", "kivora://invite/a"});
  ASSERT_TRUE(runner.created);
  EXPECT_FALSE(runner.window->isVisible());
  EXPECT_EQ(runner.startArguments, (QStringList{"--start-minimized", "kivora://invite/a"}));
}

// Other capitals, an added value and a single dash each leave a normal, visible start. A new
// harness is needed for each, as the arguments are read at the start.
TEST(EngineWindowTest, OnlyTheExactHiddenStartArgumentCounts) {
  for (const char* argument : {"--Start-Minimized", "--start-minimized=1", "-start-minimized"}) {
    RunnerHarness runner(true, {argument});
    EXPECT_TRUE(runner.window->isVisible()) << argument;
  }
}

TEST(EngineWindowTest, AnApplicationThatCannotStartFailsTheWindow) {
  // Built by hand because the application's start has to fail. The services hold plain pointers to
  // the tray and the watchdog, so both are declared before the window and are destroyed after it.
  kivora::FakeTrayIcon tray;
  kivora::FakeShutdownWatchdog watchdog;
  kivora::EngineServices services;
  services.tray = &tray;
  services.watchdog = &watchdog;
  services.startApplication = [](kivora::ApplicationEmbedding) -> QWidget* { return nullptr; };
  kivora::EngineWindow window({}, std::move(services));
  // A null view makes create() report failure, and the window must not be left on the screen
  // empty.
  EXPECT_FALSE(window.create("Kivora", {0, 0}, {1440, 900}));
  EXPECT_FALSE(window.isVisible());
}

// Follows the icon through three states. The picture, the count and the tip come from two
// different methods, so each call must keep what the other one set.
TEST(EngineWindowTest, TheTrayIconShowsTheCountDescriptionAndCallState) {
  RunnerHarness runner;
  runner.call("setBadge", EncodableMap{{"count", 7}, {"description", "7 unread"}});
  // The tip takes its text from configureTray, here still the default "Kivora". The badge's own
  // description "7 unread" does not appear in it.
  EXPECT_EQ(runner.tray.look(), (TrayIconLook{TrayIconLook::Image::Badge, 7, QStringLiteral("7 \u2022 Kivora")}));
  runner.call("configureTray", EncodableMap{{"inCall", true}, {"description", "In a call"}});
  // A call takes over the picture, while the count of 7 stays both in the look and at the front of
  // the tip.
  EXPECT_EQ(runner.tray.look(), (TrayIconLook{TrayIconLook::Image::InCall, 7, QStringLiteral("7 \u2022 In a call")}));
  runner.call("setBadge", EncodableMap{{"count", 0}});
  // The text "yes" is no boolean and counts as not in a call. With a count of 0 the tip also loses
  // its number, and the program's own picture returns.
  runner.call("configureTray", EncodableMap{{"inCall", "yes"}, {"description", "Kivora"}});
  EXPECT_EQ(runner.tray.look(), (TrayIconLook{TrayIconLook::Image::Program, 0, QStringLiteral("Kivora")}));
  EXPECT_FALSE(runner.window->inCall());
  // The last setBadge had no description, so the earlier "7 unread" gave way to the default.
  EXPECT_EQ(runner.window->badgeDescription(), "Kivora");
}

TEST(EngineWindowTest, ALongTipIsCutTo127Characters) {
  RunnerHarness runner;
  const QString description(200, QLatin1Char('d'));
  runner.call("configureTray", EncodableMap{{"description", description}});
  EXPECT_EQ(runner.tray.look().tip, description.left(127));
  runner.call("setBadge", EncodableMap{{"count", 12}});
  EXPECT_EQ(runner.tray.look().tip, (QStringLiteral("12 \u2022 ") + description).left(127));
  EXPECT_EQ(runner.tray.look().tip.size(), 127);
}

// The count and description are what the window must hold after setBadge was called with the
// arguments.
struct BadgeCase {
  const char* name;
  EncodableValue arguments;
  qint32 count;
  QString description;
};

void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.name; }

class BadgeCountTest : public testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeCountTest, TakesTheCount) {
  const BadgeCase& c = GetParam();
  RunnerHarness runner;
  // Sets values that no case expects, so a case that ends in 0 and "Kivora" shows a real reset and
  // not the state the window started with.
  runner.call("setBadge", EncodableMap{{"count", 5}, {"description", "before"}});
  runner.call("setBadge", c.arguments);
  EXPECT_EQ(runner.window->badgeCount(), c.count);
  EXPECT_EQ(runner.window->badgeDescription(), c.description);
  // The tray must be given the corrected count, not the raw one from the arguments.
  EXPECT_EQ(runner.tray.look().count, c.count);
}

// A negative count becomes 0. 5,000,000,000 does not fit in 32 bits and becomes 999, where plain
// truncation would have given 705,032,704, yet 150 passes unchanged. Text and doubles are not
// converted: "9" and 9.0 both count as 0. Missing values do not keep the old ones, so a call
// without arguments clears the badge.
INSTANTIATE_TEST_SUITE_P(
    Counts, BadgeCountTest,
    testing::Values(BadgeCase{"Plain", EncodableMap{{"count", 150}}, 150, "Kivora"},
                    BadgeCase{"Zero", EncodableMap{{"count", 0}}, 0, "Kivora"},
                    BadgeCase{"Negative", EncodableMap{{"count", -4}}, 0, "Kivora"},
                    BadgeCase{"BeyondThirtyTwoBits", EncodableMap{{"count", qint64(5'000'000'000)}}, 999, "Kivora"},
                    BadgeCase{"NegativeSixtyFourBits", EncodableMap{{"count", qint64(-5'000'000'000)}}, 0, "Kivora"},
                    BadgeCase{"TextCount", EncodableMap{{"count", "9"}}, 0, "Kivora"},
                    BadgeCase{"DoubleCount", EncodableMap{{"count", 9.0}}, 0, "Kivora"},
                    BadgeCase{"Described", EncodableMap{{"count", 2}, {"description", "2 unread"}}, 2, "2 unread"},
                    BadgeCase{"NoArguments", EncodableValue(), 0, "Kivora"}),
    [](const testing::TestParamInfo<BadgeCase>& info) { return std::string(info.param.name); });

// Builds the expected menu. Places 0 and 5 are enabled at all times, place 1 at no time, and
// places 2 to 4 during a call, so outside a call just the first and the last can be chosen.
QList<TrayMenuItem> menu(const QStringList& labels, bool inCall) {
  QList<TrayMenuItem> items;
  for (int i = 0; i < labels.size(); ++i) items.push_back({labels[i], i == 0 || i == 5 || (inCall && i != 1)});
  return items;
}

TEST(EngineWindowTest, TheTrayMenuTakesTheApplicationsLabelsInTheirPlaces) {
  RunnerHarness runner;
  const QStringList defaults{"Open", "Status", "Mute", "Deafen", "Leave call", "Exit"};
  // The default labels are there before the application has configured anything.
  EXPECT_EQ(runner.window->trayMenu(), menu(defaults, false));
  // The number 3 is skipped and does not hold a place, so the labels after it move up by one:
  // "Silenciar" lands in place 1 and "Ensurdecer" in place 2. Places 3 to 5 keep their defaults.
  runner.call("configureTray", EncodableMap{{"labels", EncodableList{"Abrir", 3, "Silenciar", "Ensurdecer"}}});
  EXPECT_EQ(runner.tray.menu(), menu({"Abrir", "Silenciar", "Ensurdecer", "Deafen", "Leave call", "Exit"}, false));
  // Each call starts again from the defaults, so with one label given, the two others from the
  // call before are gone.
  runner.call("configureTray", EncodableMap{{"inCall", true}, {"labels", EncodableList{"Abrir"}}});
  EXPECT_EQ(runner.tray.menu(), menu({"Abrir", "Status", "Mute", "Deafen", "Leave call", "Exit"}, true));
  runner.call("configureTray", EncodableMap{{"inCall", true}});
  EXPECT_EQ(runner.tray.menu(), menu(defaults, true));
}

// Eight clicks and choices produce six calls, because a disabled item must send nothing. The check
// covers both the action names and their order.
TEST(EngineWindowTest, TrayClicksAndMenuChoicesReachTheApplication) {
  RunnerHarness runner;
  runner.call("configureTray", EncodableMap{});
  runner.tray.click();
  runner.tray.choose(1);  // "Status" is never enabled
  runner.tray.choose(2);  // "Mute" only in a call
  runner.tray.choose(5);
  // Enables places 2 to 4, so the same choice of "Mute" that was ignored above now reaches the
  // application.
  runner.call("configureTray", EncodableMap{{"inCall", true}});
  runner.tray.choose(2);
  runner.tray.choose(3);
  runner.tray.choose(4);
  runner.tray.choose(0);
  ASSERT_TRUE(waitUntil([&] { return runner.received.size() == 6; }, 3000));
  // Leaves time for a seventh call, which would mean that a disabled item got through.
  runner.settle();
  const std::vector<ApplicationCall> expected{
      {"trayAction", "open"},     {"trayAction", "exit"},      {"trayAction", "callMute"},
      {"trayAction", "callDeaf"}, {"trayAction", "callLeave"}, {"trayAction", "open"},
  };
  EXPECT_EQ(runner.received, expected);
}

// Removing the tray is not lasting: the next badge puts the icon back without another
// configureTray, and trayStatus follows.
TEST(EngineWindowTest, AfterRemoveTrayABadgeAddsTheIconAgain) {
  RunnerHarness runner;
  runner.call("configureTray", EncodableMap{});
  runner.call("removeTray");
  EXPECT_FALSE(runner.tray.shown());
  runner.call("setBadge", EncodableMap{{"count", 1}});
  EXPECT_TRUE(runner.tray.shown());
  EXPECT_EQ(runner.call("trayStatus"), Outcome::of(true));
}

TEST(EngineWindowTest, ANotificationAreaThatWentAwayShowsAsNoTray) {
  RunnerHarness runner;
  EXPECT_EQ(runner.call("configureTray", EncodableMap{}), Outcome::of(true));
  runner.tray.setAvailable(false);
  // The answer tells whether there is an icon now, so an earlier success must not be remembered.
  EXPECT_EQ(runner.call("configureTray", EncodableMap{}), Outcome::of(false));
  EXPECT_EQ(runner.call("trayStatus"), Outcome::of(false));
}

TEST(EngineWindowTest, ANotificationAreaThatWentAwaySinceTheLastConfigurationShowsAsNoTray) {
  RunnerHarness runner;
  EXPECT_EQ(runner.call("configureTray", EncodableMap{}), Outcome::of(true));
  EXPECT_EQ(runner.call("trayStatus"), Outcome::of(true));
  runner.tray.setAvailable(false);
  // Here no configureTray comes in between, so trayStatus itself has to notice the loss. The
  // application relies on this answer when the window is closed.
  EXPECT_EQ(runner.call("trayStatus"), Outcome::of(false));
}

// The limit of six counts usable entries, not entries sent. Had the first six of the list been
// taken before sorting out the bad ones, just four people would be left.
TEST(EngineWindowTest, TheOverlayTakesSixUsablePeople) {
  RunnerHarness runner;
  EncodableList people;
  // One character over the 512 allowed, so this person is left out altogether and not shortened.
  people.push_back(EncodableMap{{"name", QString(513, QLatin1Char('n'))}, {"speaking", true}});
  people.push_back("not a person");
  // A name that is no text becomes empty, but the person stays with both flags.
  people.push_back(EncodableMap{{"name", 5}, {"speaking", true}, {"muted", true}});
  // Exactly 512 characters are accepted. The integer 1 is not a boolean, so muted ends up false.
  people.push_back(EncodableMap{{"name", QString(512, QLatin1Char('m'))}, {"muted", 1}});
  for (int i = 0; i < 6; ++i) people.push_back(EncodableMap{{"name", QStringLiteral("p%1").arg(i)}});
  runner.call("callOverlay", EncodableMap{{"visible", true}, {"people", people}});
  // Two people from the special entries and p0 to p3 fill the six places, so p4 and p5 are
  // dropped.
  const QList<OverlayPerson> expected{
      {"", true, true}, {QString(512, QLatin1Char('m')), false, false}, {"p0"}, {"p1"}, {"p2"}, {"p3"},
  };
  EXPECT_EQ(runner.window->overlayPeople(), expected);
}

// Without close prevention the window closes for good: the application is not asked, and the icon
// goes too, as it would otherwise stay behind without a window.
TEST(EngineWindowTest, CloseWithoutClosePreventionEndsTheWindow) {
  RunnerHarness runner;
  runner.call("configureTray", EncodableMap{});
  QSignalSpy requested(runner.windowManager, &kivora::WindowManager::closeRequested);
  runner.window->close();
  EXPECT_FALSE(runner.window->isVisible());
  EXPECT_EQ(requested.count(), 0);
  EXPECT_FALSE(runner.tray.shown());
  // The channel is gone with the window.
  EXPECT_EQ(runner.call("trayStatus"), Outcome::notImplemented());
}

// The close button hides the window at once; with close prevention the
// application decides, from the tray's answer, whether it stays in the tray
// (as with a tray) or leaves (as without one).
struct CloseCase {
  const char* name;
  // Whether the desktop has a notification area when the harness starts.
  bool trayAvailable;
  // The expected answer once the window is closed, which also picks the branch that plays the
  // application's decision.
  bool trayStatus;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseToTrayTest : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseToTrayTest, HidesAtOnceAndLetsTheApplicationDecide) {
  const CloseCase& c = GetParam();
  RunnerHarness runner(c.trayAvailable);
  // Must be set before close(), or the window would end at once as in the test above.
  runner.windowManager->setPreventClose(true);
  runner.call("configureTray", EncodableMap{});
  QSignalSpy requested(runner.windowManager, &kivora::WindowManager::closeRequested);
  runner.window->close();
  EXPECT_FALSE(runner.window->isVisible());
  // One signal for one close: the application is asked while the window is already out of sight.
  EXPECT_EQ(requested.count(), 1);
  EXPECT_EQ(runner.call("trayStatus"), Outcome::of(c.trayStatus));
  if (c.trayStatus) {
    // Stays in the tray; the tray's "open" brings it back.
    runner.tray.click();
    // The click does not show the window by itself. It sends "open", and the application then
    // shows and focuses the window.
    ASSERT_TRUE(waitUntil([&] { return !runner.received.empty(); }, 3000));
    EXPECT_EQ(runner.received.front(), (ApplicationCall{"trayAction", "open"}));
    runner.windowManager->show();
    runner.windowManager->focus();
    EXPECT_TRUE(runner.window->isVisible());
  } else {
    // Leaves in order: the runner's shutdown, then the window goes.
    EXPECT_EQ(runner.call("beginShutdown"), Outcome::of({}));
    EXPECT_EQ(runner.watchdog.started(), (QList<int>{1000}));
    // Ends the window although close prevention is still on, which is how the application leaves
    // after it has decided.
    runner.windowManager->destroy();
    EXPECT_FALSE(runner.window->isVisible());
    EXPECT_EQ(runner.call("trayStatus"), Outcome::notImplemented());
  }
}

INSTANTIATE_TEST_SUITE_P(Trays, CloseToTrayTest,
                         testing::Values(CloseCase{"WithTray", true, true}, CloseCase{"WithoutTray", false, false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(EngineWindowTest, ALaterStartsActivationBringsTheWindowBack) {
  RunnerHarness runner;
  // Minimized and then hidden, so the activation has two states to undo. Showing the window alone
  // would leave it minimized.
  runner.window->showMinimized();
  runner.window->hide();
  EXPECT_TRUE(runner.window->receiveActivate());
  EXPECT_TRUE(runner.window->isVisible());
  EXPECT_FALSE(runner.window->isMinimized());
  // The window comes back on the runner's side at once, and the application is told afterwards
  // with a call that carries no argument.
  ASSERT_TRUE(waitUntil([&] { return !runner.received.empty(); }, 3000));
  EXPECT_EQ(runner.received.front(), (ApplicationCall{"activate", {}}));
}

using IdKind = ActivationId::Kind;
// Two ids of different kinds, so the tests can tell an id that is kept beside another from one
// that replaces it.
const ActivationId kStartupId{IdKind::StartupId, "launcher-77-host_TIME9001"};
const ActivationId kToken{IdKind::ActivationToken, "wl-token-5"};

// Ids arrive ahead of the activation they belong to and are held until it comes. Both kinds are
// passed on together, in the order they arrived.
TEST(EngineWindowTest, ALaterStartsStartupIdAndTokenGoWithItsActivationOnce) {
  RunnerHarness runner;
  runner.window->hide();
  EXPECT_TRUE(runner.window->receiveActivationId(kStartupId));
  EXPECT_TRUE(runner.window->receiveActivationId(kToken));
  EXPECT_TRUE(runner.window->receiveActivate());
  EXPECT_TRUE(runner.window->isVisible());
  ASSERT_EQ(runner.activation.activations.size(), 1);
  EXPECT_EQ(runner.activation.activations.last(), (QList<ActivationId>{kStartupId, kToken}));
  // The launch's authority is spent: the next activation has none.
  EXPECT_TRUE(runner.window->receiveActivate());
  ASSERT_EQ(runner.activation.activations.size(), 2);
  EXPECT_TRUE(runner.activation.activations.last().isEmpty());
}

TEST(EngineWindowTest, AHandedOverLinksStartupIdGoesWithTheWindowTheApplicationBringsForward) {
  RunnerHarness runner;
  // Once the application has asked for its first link, later ones are sent to it directly. Without
  // this the link below would wait in the queue and no deepLink would arrive.
  runner.call("initialLink");
  runner.window->hide();
  // Has to come before the link, so that the id is already held when the application reacts to it.
  EXPECT_TRUE(runner.window->receiveActivationId(kStartupId));
  EXPECT_TRUE(runner.window->receiveLink("kivora://invite/abc"));
  ASSERT_TRUE(waitUntil([&] { return !runner.received.empty(); }, 3000));
  EXPECT_EQ(runner.received.back(), (ApplicationCall{"deepLink", "kivora://invite/abc"}));
  // What the application does with a link: show and focus the window.
  runner.windowManager->show();
  runner.windowManager->focus();
  // The id is used by the focus the application asks for, not by the arrival of the link.
  ASSERT_TRUE(waitUntil([&] { return !runner.activation.activations.isEmpty(); }, 3000));
  EXPECT_EQ(runner.activation.activations.first(), QList<ActivationId>{kStartupId});
}

TEST(EngineWindowTest, AStartupIdNothingUsedWithinTenSecondsIsDropped) {
  RunnerHarness runner;
  EXPECT_TRUE(runner.window->receiveActivationId(kStartupId));
  // One millisecond past the time an id is kept. The harness clock is moved by hand, so the test
  // does not have to wait.
  runner.clock.advance(EngineWindow::kActivationIdKeptMs + 1);
  // The activation is still accepted when the id has expired; it just carries none.
  EXPECT_TRUE(runner.window->receiveActivate());
  ASSERT_EQ(runner.activation.activations.size(), 1);
  EXPECT_TRUE(runner.activation.activations.first().isEmpty());
}

// Two rules leave one id. The token is gone because its time ran out, as a token and a startup id
// can otherwise be held together. The first startup id is gone because a later one of the same
// kind takes its place, even though it had not expired.
TEST(EngineWindowTest, ALaterStartsIdReplacesTheOneAnEarlierStartLeft) {
  RunnerHarness runner;
  const ActivationId later{IdKind::StartupId, "launcher-78-host_TIME9500"};
  EXPECT_TRUE(runner.window->receiveActivationId(kToken));
  runner.clock.advance(EngineWindow::kActivationIdKeptMs + 1);
  EXPECT_TRUE(runner.window->receiveActivationId(kStartupId));
  EXPECT_TRUE(runner.window->receiveActivationId(later));
  EXPECT_EQ(runner.window->pendingActivationIds(), QList<ActivationId>{later});
}

// A refused id must not be stored either, as no activation will come to use it.
TEST(EngineWindowTest, AWindowThatBeganShuttingDownTakesNoStartupId) {
  RunnerHarness runner;
  runner.call("beginShutdown");
  EXPECT_FALSE(runner.window->receiveActivationId(kStartupId));
  EXPECT_TRUE(runner.window->pendingActivationIds().isEmpty());
}

}  // namespace
