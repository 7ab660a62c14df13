// The runner's side of the desktop channel: every method the application may
// call, with its argument and the runner's answer. Methods whose desktop
// service this platform does not have yet answer as that service does when
// it is unavailable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <QSignalSpy>

#include "runner/runner_harness.h"

using kivora::EncodableList;
using kivora::EncodableMap;
using kivora::EncodableValue;
using kivora::EngineWindow;
using kivora::test::ApplicationCall;
using kivora::test::Outcome;
using kivora::test::RunnerHarness;

namespace {

// Checks the runner's answers on the desktop channel, and the effects behind them, with a new
// RunnerHarness for each test. A table of cases drives one parameterized test: it plays the calls
// in before, then compares the Outcome of the call under test with the expected one. The separate
// tests cover what one answer cannot show, such as the order in which links reach the application,
// the deadlines given to the watchdog and the state a shutdown tears down. Calls to the
// application can arrive later than the line that causes them, so these tests wait on
// runner.received before they compare it.
struct Call {
  QString method;
  EncodableValue arguments;
};

struct ChannelCase {
  // Doubles as the suffix of the gtest name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  QString method;
  EncodableValue arguments;
  Outcome answer;
  // Calls made before, in order, whose answers are not looked at.
  std::vector<Call> before = {};
  // Comes last, so a case that turns it off must also spell out before, as
  // ConfigureTrayWithoutNotificationArea does with an empty list.
  bool trayAvailable = true;
};

// gtest finds this by argument-dependent lookup and prints the case name in a failure instead of
// the bytes of the struct, so it has to stay in the namespace of ChannelCase.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class DesktopChannelTest : public testing::TestWithParam<ChannelCase> {};

TEST_P(DesktopChannelTest, Answers) {
  const ChannelCase& c = GetParam();
  RunnerHarness runner(c.trayAvailable);
  // Stops the case when the window could not be created, since the comparison below would then say
  // nothing about the method.
  ASSERT_TRUE(runner.created);
  for (const Call& b : c.before) runner.call(b.method, b.arguments);
  EXPECT_EQ(runner.call(c.method, c.arguments), c.answer);
}

// The letter a takes one byte in UTF-8, so the number of characters is also the number of bytes
// that the sharing limits count.
EncodableValue text(qsizetype bytes) { return EncodableValue(QString(bytes, QLatin1Char('a'))); }

// Names run from p0 to p(n-1), and the speaking and muted flags are left out, so the overlay has
// to do without them.
EncodableValue people(int n) {
  EncodableList list;
  for (int i = 0; i < n; ++i) list.push_back(EncodableMap{{"name", QStringLiteral("p%1").arg(i)}});
  return list;
}

// A successful answer without a value, which is not the same as kFalse: initialLink answers this
// when nothing is pending, while trayStatus answers false when there is no icon.
const Outcome kNull = Outcome::of({});
const Outcome kTrue = Outcome::of(true);
const Outcome kFalse = Outcome::of(false);
// Differs from kStartupOn in "enabled" alone, so the startup cases turn on that one value.
const Outcome kStartupOff =
    Outcome::of(EncodableMap{{"supported", true}, {"enabled", false}, {"requiresApproval", false}});
const Outcome kStartupOn =
    Outcome::of(EncodableMap{{"supported", true}, {"enabled", true}, {"requiresApproval", false}});
// Errors are matched by code and message together, so rewording a message in the runner breaks the
// cases that use it.
const Outcome kStartupArguments = Outcome::error("startup_arguments", "A boolean enabled value is required");
const Outcome kShareArguments = Outcome::error("share_arguments", "Invalid sharing text");
// Also the sign that share accepted its arguments: a case that expects this got past the checks
// that answer kShareArguments.
const Outcome kShareUnavailable = Outcome::error("share_unavailable", "System sharing unavailable");
const Outcome kDuckingArguments = Outcome::error("ducking_arguments", "A level between 0 and 1 is required");
// An empty map is enough to add the icon, which makes this the setup step for cases that need one.
const Call kConfigureTray{"configureTray", EncodableMap{}};

// Limits are tested on both sides. Sharing takes 4096 bytes of text and refuses 4097, and takes
// 256 for the title and refuses 257; 2049 characters of U+00E9 are refused because they make 2 x
// 2049 = 4098 bytes in UTF-8. Levels 0.0 and 1.0 are accepted, while -0.01, 1.01 and NaN are not,
// and an integer 1 is refused because the type counts as well as the value. A show of ten people
// reports a count of 6. A title may be absent or empty, but a null one is an error.
INSTANTIATE_TEST_SUITE_P(
    Methods, DesktopChannelTest,
    testing::Values(
        ChannelCase{"TrayStatusWithoutIcon", "trayStatus", {}, kFalse},
        ChannelCase{"TrayStatusWithIcon", "trayStatus", {}, kTrue, {kConfigureTray}},
        ChannelCase{"TrayStatusAfterRemoveTray", "trayStatus", {}, kFalse, {kConfigureTray, {"removeTray", {}}}},
        ChannelCase{"TrayStatusWithoutNotificationArea", "trayStatus", {}, kFalse, {kConfigureTray}, false},
        ChannelCase{
            "TrayStatusAfterBadgeAddedTheIcon", "trayStatus", {}, kTrue, {{"setBadge", EncodableMap{{"count", 3}}}}},
        ChannelCase{"TrayStatusAfterShutdown", "trayStatus", {}, kFalse, {kConfigureTray, {"beginShutdown", {}}}},
        ChannelCase{"Identity", "identity", {}, kNull},
        ChannelCase{"InitialLinkWithNothingPending", "initialLink", {}, kNull},
        ChannelCase{"BeginShutdown", "beginShutdown", {}, kNull},
        ChannelCase{"BeginShutdownTwice", "beginShutdown", {}, kNull, {{"beginShutdown", {}}}},
        ChannelCase{"ConfigureTray", "configureTray", EncodableMap{{"inCall", true}}, kTrue},
        ChannelCase{"ConfigureTrayWithoutAMap", "configureTray", "x", kTrue},
        ChannelCase{"ConfigureTrayWithoutNotificationArea", "configureTray", EncodableMap{}, kFalse, {}, false},
        ChannelCase{"ConfigureTrayWhileShuttingDown", "configureTray", EncodableMap{}, kFalse, {{"beginShutdown", {}}}},
        ChannelCase{"RemoveTray", "removeTray", {}, kNull, {kConfigureTray}},
        ChannelCase{"SetBadge", "setBadge", EncodableMap{{"count", 4}, {"description", "4 unread"}}, kNull},
        ChannelCase{"SetBadgeWithoutArguments", "setBadge", {}, kNull},
        ChannelCase{"StartupLaunch", "startupLaunch", {}, kFalse},
        ChannelCase{"StartupStatus", "startupStatus", {}, kStartupOff},
        ChannelCase{"SetStartup", "setStartup", EncodableMap{{"enabled", true}}, kStartupOn},
        ChannelCase{"StartupStatusAfterSetStartup",
                    "startupStatus",
                    {},
                    kStartupOn,
                    {{"setStartup", EncodableMap{{"enabled", true}}}}},
        ChannelCase{"SetStartupOff",
                    "setStartup",
                    EncodableMap{{"enabled", false}},
                    kStartupOff,
                    {{"setStartup", EncodableMap{{"enabled", true}}}}},
        ChannelCase{"SetStartupOffWithoutAnEntry", "setStartup", EncodableMap{{"enabled", false}}, kStartupOff},
        ChannelCase{"SetStartupWithoutEnabled", "setStartup", EncodableMap{}, kStartupArguments},
        ChannelCase{"SetStartupWithAnIntegerEnabled", "setStartup", EncodableMap{{"enabled", 1}}, kStartupArguments},
        ChannelCase{"SetStartupWithoutAMap", "setStartup", true, kStartupArguments},
        ChannelCase{"OpenStartupSettings",
                    "openStartupSettings",
                    {},
                    Outcome::error("startup_settings", "Startup settings could not be opened")},
        ChannelCase{"Share", "share", EncodableMap{{"text", "look"}, {"title", "Kivora"}}, kShareUnavailable},
        ChannelCase{"ShareWithEmptyTitle", "share", EncodableMap{{"text", "look"}, {"title", ""}}, kShareUnavailable},
        ChannelCase{"ShareWithOrigin", "share", EncodableMap{{"text", "look"}, {"origin", EncodableMap{{"x", 1}}}},
                    kShareUnavailable},
        ChannelCase{"ShareLongestText", "share", EncodableMap{{"text", text(4096)}}, kShareUnavailable},
        ChannelCase{"ShareTextTooLong", "share", EncodableMap{{"text", text(4097)}}, kShareArguments},
        ChannelCase{"ShareLongestTitle", "share", EncodableMap{{"text", "a"}, {"title", text(256)}}, kShareUnavailable},
        ChannelCase{"ShareTitleTooLong", "share", EncodableMap{{"text", "a"}, {"title", text(257)}}, kShareArguments},
        ChannelCase{"ShareEmptyText", "share", EncodableMap{{"text", ""}}, kShareArguments},
        ChannelCase{"ShareWithoutText", "share", EncodableMap{{"title", "t"}}, kShareArguments},
        ChannelCase{"ShareNumericTitle", "share", EncodableMap{{"text", "a"}, {"title", 3}}, kShareArguments},
        ChannelCase{"ShareNullTitle", "share", EncodableMap{{"text", "a"}, {"title", nullptr}}, kShareArguments},
        ChannelCase{"ShareTextWithNul", "share", EncodableMap{{"text", QStringLiteral("a") + QChar(0)}},
                    kShareArguments},
        ChannelCase{"ShareMultibyteTextCountsBytes", "share", EncodableMap{{"text", QString(2049, QChar(0x00E9))}},
                    kShareArguments},
        ChannelCase{"ShareWithoutAMap", "share", "text", kShareArguments},
        ChannelCase{"CallOverlayShown", "callOverlay", EncodableMap{{"visible", true}, {"people", people(2)}}, kNull},
        ChannelCase{"CallOverlayHidden", "callOverlay", EncodableMap{{"visible", false}}, kNull},
        ChannelCase{"CallOverlayWithoutArguments", "callOverlay", {}, kNull},
        ChannelCase{
            "CallOverlayStatus", "callOverlayStatus", {}, Outcome::of(EncodableMap{{"visible", false}, {"count", 0}})},
        ChannelCase{"CallOverlayStatusAfterAShowOfTen",
                    "callOverlayStatus",
                    {},
                    Outcome::of(EncodableMap{{"visible", true}, {"count", 6}}),
                    {{"callOverlay", EncodableMap{{"visible", true}, {"people", people(10)}}}}},
        ChannelCase{"CallOverlayStatusAfterHide",
                    "callOverlayStatus",
                    {},
                    Outcome::of(EncodableMap{{"visible", false}, {"count", 0}}),
                    {{"callOverlay", EncodableMap{{"visible", true}, {"people", people(3)}}},
                     {"callOverlay", EncodableMap{{"visible", false}, {"people", people(3)}}}}},
        ChannelCase{"DesktopWindowIcon", "desktopWindowIcon", "12ab", kNull},
        ChannelCase{"DesktopWindowIconWithAMap", "desktopWindowIcon", EncodableMap{{"id", "12ab"}},
                    Outcome::error("Bad Arguments", "Window source id required")},
        ChannelCase{"ClipboardPng", "clipboardPng", {}, kNull},
        ChannelCase{"AudioDuckingOptOut", "audioDuckingOptOut", EncodableMap{{"optOut", true}}, kFalse},
        ChannelCase{"AttenuateOneAsDouble", "attenuateOtherApps", EncodableMap{{"level", 1.0}}, kNull},
        ChannelCase{"AttenuateZero", "attenuateOtherApps", EncodableMap{{"level", 0.0}}, kNull},
        ChannelCase{"AttenuateOneAsInteger", "attenuateOtherApps", EncodableMap{{"level", 1}}, kDuckingArguments},
        ChannelCase{"AttenuateAboveOne", "attenuateOtherApps", EncodableMap{{"level", 1.01}}, kDuckingArguments},
        ChannelCase{"AttenuateBelowZero", "attenuateOtherApps", EncodableMap{{"level", -0.01}}, kDuckingArguments},
        ChannelCase{"AttenuateNotANumber", "attenuateOtherApps", EncodableMap{{"level", std::nan("")}},
                    kDuckingArguments},
        ChannelCase{"AttenuateWithoutLevel", "attenuateOtherApps", EncodableMap{}, kDuckingArguments},
        ChannelCase{"AttenuateWithoutAMap", "attenuateOtherApps", 0.5, kDuckingArguments},
        ChannelCase{"CommunicationsDucking", "communicationsDucking", {}, kNull},
        ChannelCase{"OpenSoundCommunications", "openSoundCommunications", {}, kFalse},
        ChannelCase{"UnknownMethod", "vibrate", {}, Outcome::notImplemented()},
        ChannelCase{"MethodNamesAreCaseSensitive", "TrayStatus", {}, Outcome::notImplemented()},
        ChannelCase{"ApplicationSideMethodIsNotTheRunners", "deepLink", "kivora://x", Outcome::notImplemented()}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

// The three links arrive before the application has asked, so they are queued. The first becomes
// the answer to initialLink and the other two follow as deepLink calls.
TEST(DesktopChannelLinksTest, InitialLinkAnswersTheFirstAndSendsTheOthersInArrivalOrder) {
  RunnerHarness runner;
  ASSERT_TRUE(runner.window->receiveLink("kivora://invite/1"));
  ASSERT_TRUE(runner.window->receiveLink("https://kivora.app/i/2"));
  ASSERT_TRUE(runner.window->receiveLink("kivora://invite/3"));
  EXPECT_EQ(runner.call("initialLink"), Outcome::of(EncodableValue("kivora://invite/1")));
  // The answer carries one link and the rest travel as calls of their own, so the test allows up
  // to 3000 ms for both to arrive.
  ASSERT_TRUE(kivora::test::waitUntil([&] { return runner.received.size() == 2; }, 3000));
  EXPECT_EQ(runner.received,
            (std::vector<ApplicationCall>{{"deepLink", "https://kivora.app/i/2"}, {"deepLink", "kivora://invite/3"}}));
  // Handing the links over must also empty the queue, or a later question would deliver them
  // again.
  EXPECT_TRUE(runner.window->pendingLinks().isEmpty());
  // Asking a second time gives null and not the first link again, so an invite is not opened
  // twice.
  EXPECT_EQ(runner.call("initialLink"), kNull);
  // From now on a handed-over link goes to the application at once.
  EXPECT_TRUE(runner.window->receiveLink("kivora://invite/4"));
  // Three calls in all: the two that were queued and this one, sent without another initialLink.
  ASSERT_TRUE(kivora::test::waitUntil([&] { return runner.received.size() == 3; }, 3000));
  EXPECT_EQ(runner.received.back(), (ApplicationCall{"deepLink", "kivora://invite/4"}));
  EXPECT_TRUE(runner.window->pendingLinks().isEmpty());
}

// The last link kept ends in 31, which is the 32nd counted from 0, and so ties kMaxPendingLinks to
// the number in the test's name.
TEST(DesktopChannelLinksTest, KeepsAtMost32LinksUntilTheApplicationAsks) {
  RunnerHarness runner;
  for (int i = 0; i < EngineWindow::kMaxPendingLinks; ++i)
    ASSERT_TRUE(runner.window->receiveLink(QStringLiteral("kivora://invite/%1").arg(i)));
  // A full queue refuses the newcomer instead of pushing out an old link, so the earliest link is
  // still there to answer initialLink.
  EXPECT_FALSE(runner.window->receiveLink("kivora://invite/dropped"));
  EXPECT_EQ(runner.window->pendingLinks().size(), EngineWindow::kMaxPendingLinks);
  EXPECT_EQ(runner.window->pendingLinks().last(), "kivora://invite/31");
}

TEST(DesktopChannelLinksTest, RefusesWhatIsNoLinkAndEverythingWhileShuttingDown) {
  RunnerHarness runner;
  // The scheme is compared with its case, so the same link in capitals is refused.
  EXPECT_FALSE(runner.window->receiveLink("KIVORA://invite/1"));
  // An https address counts by its host as well: kivora.app is taken in the test of the arrival
  // order, this one is not.
  EXPECT_FALSE(runner.window->receiveLink("https://example.org/i/1"));
  EXPECT_TRUE(runner.window->pendingLinks().isEmpty());
  // From here a well-formed link is refused too, and so is an activation, which would otherwise
  // bring up a window that is being taken down.
  runner.call("beginShutdown");
  EXPECT_FALSE(runner.window->receiveLink("kivora://invite/1"));
  EXPECT_FALSE(runner.window->receiveActivate());
  EXPECT_TRUE(runner.window->pendingLinks().isEmpty());
}

// Runs the shutdown twice and the exit path after it. The counts reached by the first call must
// still hold at the end: one signal, one deadline and one shell termination.
TEST(DesktopChannelShutdownTest, BeginShutdownLeavesOnceWithinOneSecond) {
  RunnerHarness runner;
  // Has to be connected before the first beginShutdown, or the signal would be missed.
  QSignalSpy began(runner.window.get(), &EngineWindow::shutdownBegan);
  // Puts up an icon and two people on the overlay, so that the checks after the shutdown see
  // something go away and not a state that was empty from the start.
  runner.call("configureTray", EncodableMap{});
  runner.call("callOverlay", EncodableMap{{"visible", true}, {"people", people(2)}});
  ASSERT_TRUE(runner.tray.shown());
  ASSERT_TRUE(runner.window->isVisible());

  EXPECT_EQ(runner.call("beginShutdown"), kNull);
  EXPECT_EQ(began.count(), 1);
  EXPECT_TRUE(runner.window->shuttingDown());
  // The list holds the deadlines in milliseconds in the order they were armed, so a watch armed
  // twice would show as a second entry.
  EXPECT_EQ(runner.watchdog.started(), (QList<int>{1000}));
  EXPECT_EQ(runner.watchdog.shellTerminations(), 1);
  EXPECT_FALSE(runner.window->isVisible());
  EXPECT_FALSE(runner.tray.shown());
  // The window's own record of the icon is checked apart from the tray, because either could go
  // stale without the other.
  EXPECT_FALSE(runner.window->trayIconShown());
  EXPECT_TRUE(runner.window->overlayPeople().isEmpty());

  // A repeat gets the same answer as the first call but has no further effect, so the application
  // may ask again without harm.
  EXPECT_EQ(runner.call("beginShutdown"), kNull);
  EXPECT_EQ(began.count(), 1);
  EXPECT_EQ(runner.watchdog.started(), (QList<int>{1000}));
  EXPECT_EQ(runner.watchdog.shellTerminations(), 1);
  // The exit path has nothing more to do.
  runner.window->endSession();
  EXPECT_EQ(runner.watchdog.started(), (QList<int>{1000}));
  EXPECT_FALSE(runner.tray.shown());
}

// An exit can be asked for by the update request and by the end of the session. Whichever comes
// second must add neither another exitForUpdate nor another deadline.
TEST(DesktopChannelShutdownTest, TheExitPathTellsTheApplicationOnceAndArmsFiveSeconds) {
  bool marker = false;
  // The marker is looked up through a callback at each request, so setting the variable later
  // takes effect. Declared before the harness, it also outlives it.
  RunnerHarness runner(true, {}, [&] { return marker; });
  // Without the installer's marker file a close-for-update request is ignored.
  EXPECT_FALSE(runner.window->receiveCloseForUpdate());
  // Gives a call sent by mistake the chance to arrive before the list is expected to be empty.
  runner.settle();
  EXPECT_TRUE(runner.watchdog.started().isEmpty());
  EXPECT_TRUE(runner.received.empty());

  marker = true;
  EXPECT_TRUE(runner.window->receiveCloseForUpdate());
  // Refused although the marker is still there, because the exit has already been asked for.
  EXPECT_FALSE(runner.window->receiveCloseForUpdate());
  runner.window->endSession();
  ASSERT_TRUE(kivora::test::waitUntil([&] { return !runner.received.empty(); }, 3000));
  // Waiting for the first call is not enough, as a duplicate would come after it.
  runner.settle();
  EXPECT_EQ(runner.received, (std::vector<ApplicationCall>{{"exitForUpdate", {}}}));
  EXPECT_EQ(runner.watchdog.started(), (QList<int>{5000}));
  EXPECT_TRUE(runner.window->exitRequested());
  // The application's orderly shutdown then starts its own one-second watch.
  runner.call("beginShutdown");
  // Both watches appear in order: 5000 ms armed by the exit path, then 1000 ms armed by the
  // shutdown.
  EXPECT_EQ(runner.watchdog.started(), (QList<int>{5000, 1000}));
}

// Changing the entry fails with EACCES as the error's detail, while reading it still works.
TEST(DesktopChannelStartup, TheQaProfileCannotChangeTheEntryButReadsIt) {
  RunnerHarness runner;
  ASSERT_TRUE(runner.created);
  // Set after the window was created, so the runner has to look at the flag when the call comes.
  runner.qaProfile = true;
  EXPECT_EQ(runner.call(QStringLiteral("setStartup"), EncodableMap{{"enabled", true}}),
            Outcome::error("startup_unavailable", "Login startup could not be changed or read", qint32(EACCES)));
  // Also shows that the refused change left no entry behind.
  EXPECT_EQ(runner.call(QStringLiteral("startupStatus")), kStartupOff);
}

}  // namespace
