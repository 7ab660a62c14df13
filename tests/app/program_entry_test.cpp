// The application's entry: a hidden start stays hidden only with a tray, the
// links arrive in order, the system-wide hot keys are taken as a table, and
// the runner's calls do what each one names.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUuid>

#include "model/links/site_hosts.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/entry_fixture.h"

using namespace kivora;
using namespace kivora::test;

namespace {

QString site() { return QStringLiteral("https://") + SiteHosts::production().primary; }

// What the links a signed-out state was handed left for the sign-in: the
// invite code, and the guild of a guild link.
struct LeftForSignIn {
  std::optional<QString> invite;
  std::optional<QString> guildLink;
  // Lets a test compare both fields at once; a default-made value stands for "nothing was left".
  bool operator==(const LeftForSignIn&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. A failed comparison then prints the two links, with "-" for one that is absent.
void PrintTo(const LeftForSignIn& left, std::ostream* os) {
  *os << "invite " << left.invite.value_or(QStringLiteral("-")).toStdString() << ", guild link "
      << left.guildLink.value_or(QStringLiteral("-")).toStdString();
}

LeftForSignIn leftForSignIn(StateFixture& root) {
  LeftForSignIn left{root.state->navigation().pendingInvite(), std::nullopt};
  // The preferences are a pointer that is tested first, so this can also be asked of a state whose
  // start failed. Without preferences the guild link simply reads as absent.
  if (root.state->preferences())
    left.guildLink = root.state->preferences()->getString(QStringLiteral("pending_guild_link"));
  return left;
}

// ---- hidden start ------------------------------------------------------------

struct HiddenStartRow {
  const char* name;
  QStringList arguments;
  // What the fake runner answers when asked whether the system launched the program; yes has the
  // same effect as the --start-minimized argument.
  FakeRunner::Answer startupLaunch;
  FakeRunner::Answer tray;
  // Time the tray query is given before the test looks (FakeClock ms).
  qint64 waitMs;
  // Expected values from here on. The first is the entry's own reading of the start, which stays
  // true even when the window ends up shown for want of a tray.
  bool startMinimized;
  bool shown;
  bool hidden;
  bool visibleAfter;
};

void PrintTo(const HiddenStartRow& row, std::ostream* os) { *os << row.name; }

class HiddenStartTest : public testing::TestWithParam<HiddenStartRow> {};

TEST_P(HiddenStartTest, TheWindowShowsUnlessATrayAnswersTrue) {
  const HiddenStartRow& row = GetParam();
  EntryFixture h;
  h.runner.startupLaunch = row.startupLaunch;
  h.runner.tray = row.tray;
  h.start(row.arguments);
  // The clock may only be advanced once the state is initialised and the entry has settled on its
  // tray query. Advanced earlier, the wait would pass before the query began, and the silent row
  // would never reach its limit.
  ASSERT_TRUE(waitUntil([&] {
    h.settle(1);
    return h.root.state->initialized();
  }));
  h.settle();
  h.root.clock.advance(row.waitMs);
  ASSERT_TRUE(h.runToEnd());

  EXPECT_EQ(h.entry->startMinimized(), row.startMinimized);
  const QStringList calls = h.window.calls();
  EXPECT_EQ(calls.contains("show"), row.shown) << calls.join(',').toStdString();
  EXPECT_EQ(calls.contains("hide"), row.hidden) << calls.join(',').toStdString();
  if (row.shown) {
    // Focus has to follow the first show directly, with no other window call between them.
    EXPECT_EQ(calls.indexOf("focus"), calls.indexOf("show") + 1);
  }
  EXPECT_EQ(h.root.state->desktop().windowVisible().value(), row.visibleAfter);
  // The tray matters only to a start that wants to be hidden, so a plain start must not ask about
  // it at all.
  EXPECT_EQ(h.runner.calls.contains("trayStatus"), row.startMinimized);
}

using A = FakeRunner::Answer;
// Only a tray answer of yes keeps the window hidden; no, empty, a failure and silence all show it.
// In the silent row the clock moves 2000 ms, the query is given up and the window is shown, though
// startMinimized stays true. A failed launch query counts as a plain start, so in that row the
// tray's yes has no effect.
INSTANTIATE_TEST_SUITE_P(
    Starts, HiddenStartTest,
    testing::Values(
        HiddenStartRow{"ArgumentWithTray", {"--start-minimized"}, A::no, A::yes, 0, true, false, true, false},
        HiddenStartRow{"ArgumentWithoutTray", {"--start-minimized"}, A::no, A::no, 0, true, true, false, true},
        HiddenStartRow{"ArgumentTrayAnswersEmpty", {"--start-minimized"}, A::no, A::empty, 0, true, true, false, true},
        HiddenStartRow{"ArgumentTrayFails", {"--start-minimized"}, A::no, A::fails, 0, true, true, false, true},
        HiddenStartRow{
            "ArgumentTraySilentFor2s", {"--start-minimized"}, A::no, A::silent, 2000, true, true, false, true},
        HiddenStartRow{"SystemLaunchWithTray", {}, A::yes, A::yes, 0, true, false, true, false},
        HiddenStartRow{"SystemLaunchQueryFails", {}, A::fails, A::yes, 0, false, true, false, true},
        HiddenStartRow{"PlainStart", {}, A::no, A::yes, 0, false, true, false, true}),
    [](const testing::TestParamInfo<HiddenStartRow>& info) { return std::string(info.param.name); });

TEST(HiddenStartTest, ASilentTrayKeepsTheWindowHiddenUntilTheTwoSecondsPass) {
  EntryFixture h;
  h.runner.tray = A::silent;
  h.start({"--start-minimized"});
  ASSERT_TRUE(waitUntil([&] {
    h.settle(1);
    return h.runner.calls.contains("trayStatus");
  }));
  h.settle();
  // One millisecond short of the limit, the window must still be hidden and the start unfinished.
  // The single millisecond added below completes 2000 and releases both.
  h.root.clock.advance(1999);
  h.settle();
  EXPECT_FALSE(h.window.calls().contains("show"));
  EXPECT_FALSE(h.finished());
  h.root.clock.advance(1);
  ASSERT_TRUE(h.runToEnd());
  // Cutting the list at the first show proves that show and focus are the last window calls,
  // whatever came before them.
  EXPECT_EQ(h.window.calls().mid(h.window.calls().indexOf("show")), (QStringList{"show", "focus"}));
}

TEST(HiddenStartTest, AHiddenStartWhoseStartUpFailsStillShowsTheWindow) {
  // Hidden behind a tray icon, a start-up screen that never ends could not
  // be seen or left; the window comes up instead, and links are not acted
  // on by a state that never finished starting.
  EntryFixture h;
  h.runner.tray = A::yes;
  h.runner.initialLink = QStringLiteral("kivora://invite/abc");
  // Failing vault reads keep the state from initialising. The entry must still run to its end,
  // which is why runToEnd is asserted while initialized() is expected to be false.
  h.root.vault->setFailReads(true);
  h.start({"--start-minimized"});
  ASSERT_TRUE(h.runToEnd());
  EXPECT_FALSE(h.root.state->initialized());
  EXPECT_EQ(h.window.calls().mid(h.window.calls().indexOf("show")), (QStringList{"show", "focus"}));
  EXPECT_FALSE(h.window.calls().contains("hide"));
  EXPECT_FALSE(h.runner.calls.contains("trayStatus"));
  EXPECT_FALSE(h.runner.calls.contains("initialLink"));
  EXPECT_EQ(leftForSignIn(h.root), LeftForSignIn{});
}

// ---- start links ----------------------------------------------------------------

struct LinkRow {
  const char* name;
  std::optional<QString> initialLink;
  QStringList arguments;
  // Makes the runner's identity call fail, which ends the start before any link is looked at.
  bool identityFails;
  // The last link handled wins: the order shows in what is left.
  LeftForSignIn handled;
};

void PrintTo(const LinkRow& row, std::ostream* os) { *os << row.name; }

class StartLinksTest : public testing::TestWithParam<LinkRow> {};

TEST_P(StartLinksTest, TheRunnersLinkComesFirstThenTheArgumentsInOrder) {
  const LinkRow& row = GetParam();
  EntryFixture h;
  h.runner.initialLink = row.initialLink;
  h.runner.identityFails = row.identityFails;
  h.start(row.arguments);
  ASSERT_TRUE(h.runToEnd());
  EXPECT_EQ(leftForSignIn(h.root), row.handled);
  // "identity" is asked before the initial link, and only once everything
  // else of the start is done.
  const auto identity = h.runner.calls.indexOf("identity");
  ASSERT_GE(identity, 0);
  // The initial link is the very next runner call after the identity. When the identity fails it
  // is not asked for, and indexOf gives -1.
  EXPECT_EQ(h.runner.calls.indexOf("initialLink"), row.identityFails ? -1 : identity + 1);
  EXPECT_TRUE(h.root.state->initialized());
}

const QString kInvite = QStringLiteral("kivora://invite/abc");

// In the first row the runner's link leaves "first", the flag is skipped, "abc" replaces "first",
// and the profile link leaves the invite alone, so "abc" remains; the reverse order would have
// left "first". In the second row the guild link is kept beside the invite, so "code" and "12" are
// both left. In the last row neither the runner's link nor the argument leaves anything.
INSTANTIATE_TEST_SUITE_P(
    Links, StartLinksTest,
    testing::Values(
        LinkRow{"InitialThenArguments",
                QStringLiteral("kivora://invite/first"),
                {"--start-minimized", kInvite, site() + "/u/ana"},
                false,
                {QStringLiteral("abc"), std::nullopt}},
        LinkRow{"OnlyLinksOfTheSchemeAndTheSitesInviteAndProfilePaths",
                std::nullopt,
                {"KIVORA://invite/x", site() + "/app/?channel=1", "http://" + SiteHosts::production().primary + "/i/x",
                 site() + "/i/code", "--flag", "kivora://guild/12"},
                false,
                {QStringLiteral("code"), QStringLiteral("12")}},
        LinkRow{"NoLinks", std::nullopt, {}, false, {}},
        LinkRow{"AFailedIdentityEndsTheLinkSteps", QStringLiteral("kivora://invite/first"), {kInvite}, true, {}}),
    [](const testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

// ---- system-wide hot keys --------------------------------------------------------

TEST(EntryHotKeysTest, EveryKeyOfTheProcessIsGivenBackThenElevenAreTakenInOrder) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  // The check that the list is not empty guards first() below, which must not be called on an
  // empty list.
  ASSERT_FALSE(h.hotKeys.events.isEmpty());
  EXPECT_EQ(h.hotKeys.events.first(), "unregisterAll");
  QList<HotKey> expected = {{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M},
                            {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D}};
  // Qt numbers its digit keys consecutively, so Key_0 plus 1 to 9 gives Key_1 to Key_9. With the
  // two voice keys above that makes eleven, in the order the entry has to register them.
  for (int digit = 1; digit <= 9; ++digit)
    expected.push_back({Qt::ControlModifier | Qt::AltModifier, static_cast<Qt::Key>(Qt::Key_0 + digit)});
  ASSERT_EQ(h.hotKeys.registrations.size(), expected.size());
  QSet<QString> identifiers;
  for (int i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(h.hotKeys.registrations[i].keys, expected[i]) << i;
    // Text that is no UUID parses to a null one, whose version is unknown, so this checks the form
    // as well as the random kind.
    const QUuid id(h.hotKeys.registrations[i].identifier);
    EXPECT_EQ(id.version(), QUuid::Random) << i;
    identifiers.insert(h.hotKeys.registrations[i].identifier);
  }
  // The set drops duplicates, so equal sizes mean that no two keys share an identifier.
  EXPECT_EQ(identifiers.size(), expected.size());
}

struct PressRow {
  const char* name;
  HotKey keys;
  bool signedIn;
  // What the voice facade was told, and the own flags afterwards.
  QStringList facade;
  bool muted;
  bool deafened;
};

void PrintTo(const PressRow& row, std::ostream* os) { *os << row.name; }

class HotKeyPressTest : public testing::TestWithParam<PressRow> {};

TEST_P(HotKeyPressTest, StartsItsActionUnderItsCondition) {
  const PressRow& row = GetParam();
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  // Signing in comes after the keys were taken, so the condition has to be judged at the press and
  // not at registration.
  if (row.signedIn) h.root.signIn();
  // Only calls after this point are compared, which keeps those made by the start and the sign-in
  // out of the result.
  const qsizetype before = h.root.voice->calls.size();
  ASSERT_TRUE(h.hotKeys.press(row.keys));
  h.settle();
  EXPECT_EQ(h.root.voice->calls.mid(before), row.facade);
  EXPECT_EQ(h.root.state->voice().selfMute(), row.muted);
  EXPECT_EQ(h.root.state->voice().selfDeaf(), row.deafened);
}

// Deafening also closes the microphone, yet the muted flag stays false: the facade is told
// "microphone:off" while only the deafened flag changes. The soundboard rows check that those keys
// leave the voice facade and both flags alone, signed in or not.
INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyPressTest,
    testing::Values(
        PressRow{"MuteSignedOut", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M}, false, {}, false, false},
        PressRow{"MuteSignedIn",
                 {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M},
                 true,
                 {"microphone:off"},
                 true,
                 false},
        PressRow{"DeafenSignedOut", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D}, false, {}, false, false},
        PressRow{"DeafenSignedIn",
                 {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D},
                 true,
                 {"deafen:on", "microphone:off"},
                 false,
                 true},
        PressRow{"ThirdSoundboardSlot", {Qt::ControlModifier | Qt::AltModifier, Qt::Key_3}, false, {}, false, false},
        PressRow{"NinthSoundboardSlot", {Qt::ControlModifier | Qt::AltModifier, Qt::Key_9}, true, {}, false, false}),
    [](const testing::TestParamInfo<PressRow>& info) { return std::string(info.param.name); });

// A Qt message handler is a plain function pointer and cannot capture, so the list it writes to is
// reached through this global. While it is null, messages are dropped.
QStringList* capturedLines = nullptr;
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (capturedLines) capturedLines->push_back(text);
}

TEST(EntryHotKeysTest, RefusedKeysOnlyWriteADebugLineAndTheStartGoesOn) {
  EntryFixture h;
  h.hotKeys.refused = {{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M},
                       {Qt::ControlModifier | Qt::AltModifier, Qt::Key_4}};
  QStringList lines;
  capturedLines = &lines;
  QtMessageHandler previous = qInstallMessageHandler(captureDebug);
  h.start({});
  const bool ended = h.runToEnd();
  // The old handler goes back before anything is asserted. A failing ASSERT returns from the test
  // at once and would otherwise leave the global pointing at a list that no longer exists.
  qInstallMessageHandler(previous);
  capturedLines = nullptr;
  ASSERT_TRUE(ended);
  // Of the two refused keys only Ctrl+Alt+4 is a soundboard key, hence one such line. Eleven keys
  // less the two refused leave the nine registrations below.
  EXPECT_EQ(lines.count("Kivora: soundboard shortcut unavailable"), 1);
  EXPECT_EQ(h.hotKeys.registrations.size(), 9);
  // The channel handler and the root view are there all the same.
  EXPECT_EQ(h.rootShown, 1);
  h.callNow("activate");
  EXPECT_TRUE(h.window.calls().contains("restore"));
}

// ---- the runner's calls ------------------------------------------------------------

TEST(EntryChannelTest, UnlistedMethodsAreAnsweredEmptyAndChangeNothing) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  const QStringList before = h.window.calls();
  const QString page = h.root.state->navigation().page();
  // "DeepLink" differs from the real method only in its first letter, so names are matched with
  // their case. The link passed along would leave the invite "x" if one of these were taken for
  // it.
  for (const char* method : {"status", "configureTray", "", "DeepLink"}) {
    const EncodableValue answer = h.callNow(QString::fromLatin1(method), EncodableValue("kivora://invite/x"));
    EXPECT_TRUE(answer.isNull()) << method;
  }
  EXPECT_EQ(h.window.calls(), before);
  EXPECT_EQ(h.root.state->navigation().page(), page);
  EXPECT_EQ(leftForSignIn(h.root), LeftForSignIn{});
}

TEST(EntryChannelTest, ActivateRestoresShowsAndFocusesInThatOrder) {
  EntryFixture h;
  // With a tray and a minimised start the window begins hidden, so activate has something to bring
  // back.
  h.runner.tray = A::yes;
  h.start({"--start-minimized"});
  ASSERT_TRUE(h.runToEnd());
  const qsizetype before = h.window.calls().size();
  EXPECT_TRUE(h.callNow("activate").isNull());
  EXPECT_EQ(h.window.calls().mid(before), (QStringList{"restore", "show", "focus"}));
}

TEST(EntryChannelTest, ADeepLinkShowsTheWindowThenIsHandled) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  const qsizetype before = h.window.calls().size();
  h.callNow("deepLink", EncodableValue("kivora://invite/late"));
  EXPECT_EQ(h.window.calls().mid(before), (QStringList{"show", "focus"}));
  EXPECT_EQ(leftForSignIn(h.root), (LeftForSignIn{QStringLiteral("late"), std::nullopt}));
  // A missing argument reads as the empty text, which is no link.
  h.callNow("deepLink");
  // The empty text neither replaces nor clears the invite that the first link left.
  EXPECT_EQ(leftForSignIn(h.root), (LeftForSignIn{QStringLiteral("late"), std::nullopt}));
}

TEST(EntryChannelTest, OverlayActionRestoresTheCallWindowThenOpensTheVoicePage) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  // Puts the call window in its compact form, so that the action has something to restore; the
  // fake counts the restores.
  h.root.presentation->compactWindow = true;
  h.callNow("overlayAction");
  EXPECT_EQ(h.root.presentation->restores, 1);
  EXPECT_EQ(h.root.state->navigation().page(), "voice");
  // Only the last two calls are compared, as the start has made window calls of its own.
  EXPECT_EQ(h.window.calls().mid(h.window.calls().size() - 2), (QStringList{"show", "focus"}));
}

struct TrayRow {
  const char* name;
  const char* action;
  bool signedIn;
  bool inVoice;
  bool inCall;
  // What the voice facade was told.
  QStringList facade;
  // What the call engine was told.
  QStringList callEngine = {};
};

void PrintTo(const TrayRow& row, std::ostream* os) { *os << row.name; }

class TrayActionTest : public testing::TestWithParam<TrayRow> {};

TEST_P(TrayActionTest, ActsOnlyInItsSituation) {
  const TrayRow& row = GetParam();
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  if (row.signedIn) h.root.signIn();
  if (row.inVoice)
    h.root.state->voice().enterVoiceChannel(Channel(Json{{"id", "55"}, {"type", "voice"}, {"guild_id", "10"}}));
  if (row.inCall) {
    ASSERT_TRUE(h.root.state->voice().makeCallCurrent(Json{{"id", "c1"}}));
  }
  // All three marks are taken after the sign-in, the channel and the call are set up, so only what
  // the tray action causes is compared.
  const qsizetype before = h.window.calls().size();
  const qsizetype told = h.root.voice->calls.size();
  const qsizetype engineTold = h.root.calls->calls.size();
  EXPECT_TRUE(h.callNow("trayAction", EncodableValue(row.action)).isNull());
  EXPECT_EQ(h.root.voice->calls.mid(told), row.facade);
  EXPECT_EQ(h.root.calls->calls.mid(engineTold), row.callEngine);
  // Opening is the one action in the table that may touch the window; each other row must leave
  // its calls as they were.
  if (QLatin1String(row.action) == QLatin1String("open")) {
    EXPECT_EQ(h.window.calls().mid(before), (QStringList{"show", "focus"}));
  } else {
    EXPECT_EQ(h.window.calls().size(), before);
  }
}

// The same callMute goes to the voice facade in a voice channel and to the call engine in a call,
// and nowhere outside both. The unknown action is tried signed in, in voice and in a call, so its
// silence cannot come from a missing condition.
INSTANTIATE_TEST_SUITE_P(
    Actions, TrayActionTest,
    testing::Values(TrayRow{"Open", "open", false, false, false, {}},
                    TrayRow{"CallMuteOutsideMedia", "callMute", true, false, false, {}},
                    TrayRow{"CallMuteInVoice", "callMute", true, true, false, {"microphone:off"}},
                    // In a call the call's own microphone closes.
                    TrayRow{"CallMuteInCall", "callMute", true, false, true, {}, {"microphone:off"}},
                    TrayRow{"CallDeafOutsideMedia", "callDeaf", true, false, false, {}},
                    TrayRow{"CallDeafInVoice", "callDeaf", true, true, false, {"deafen:on", "microphone:off"}},
                    TrayRow{"DndSignedOut", "dnd", false, false, false, {}},
                    TrayRow{"Unknown", "reboot", true, true, true, {}}, TrayRow{"Empty", "", true, true, false, {}}),
    [](const testing::TestParamInfo<TrayRow>& info) { return std::string(info.param.name); });

TEST(TrayActionTest, MuteHoldsNotificationsBackForOneHourFromNow) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  // Moves the clock off its starting time, so a deadline counted from the start would differ from
  // one counted from now. One hour is 3,600,000 ms, and the match is exact because the fake clock
  // stands still during the call.
  h.root.clock.advance(12'345);
  const qint64 now = h.root.clock.nowMs();
  h.callNow("trayAction", EncodableValue("mute"));
  EXPECT_EQ(h.root.state->alerts().policy.mutedUntilMs, std::optional<qint64>(now + 3'600'000));
}

TEST(TrayActionTest, LeaveDuringACallHangsUpAndKeepsTheVoiceChannel) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  h.root.signIn();
  h.root.state->voice().enterVoiceChannel(Channel(Json{{"id", "55"}, {"type", "voice"}, {"guild_id", "10"}}));
  // Channel and call are held together here, so the first callLeave has to choose. It ends the
  // call and the second one leaves the channel.
  ASSERT_TRUE(h.root.state->voice().makeCallCurrent(Json{{"id", "c1"}}));
  h.callNow("trayAction", EncodableValue("callLeave"));
  EXPECT_FALSE(h.root.state->voice().call().has_value());
  EXPECT_TRUE(h.root.state->voice().voiceChannel().has_value());
  EXPECT_FALSE(h.root.voice->calls.contains("leave"));
  // Without a call the voice channel is left.
  h.callNow("trayAction", EncodableValue("callLeave"));
  EXPECT_FALSE(h.root.state->voice().voiceChannel().has_value());
  EXPECT_TRUE(h.root.voice->calls.contains("leave"));
}

TEST(TrayActionTest, ExitWhileClosingToTheTrayLeavesForGoodAndKeepsTheStoredChoice) {
  EntryFixture h;
  h.runner.tray = A::yes;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  // A precondition: with closing to the tray off, an exit that wrongly followed that setting would
  // go unnoticed.
  ASSERT_TRUE(isTrue(h.root.state->desktop().settings(), "close_to_tray"));
  h.callNow("trayAction", EncodableValue("exit"));
  ASSERT_TRUE(waitUntil([&] {
    h.root.clock.flush();
    return h.window.destroyed();
  }));
  EXPECT_TRUE(h.runner.calls.contains("beginShutdown"));
  // Hiding to the tray was not even asked about.
  EXPECT_EQ(h.runner.calls.count("trayStatus"), 0);
  EXPECT_TRUE(h.root.state->disposed());
  // The system-wide keys are given back as the last hot key event of the shutdown.
  EXPECT_EQ(h.hotKeys.events.last(), "unregisterAll");
  // The stored preference is spelled with hyphens, the setting above with underscores. No stored
  // value means the exit did not get its way by switching the choice off.
  EXPECT_EQ(h.root.state->preferences()->getBool(QStringLiteral("close-to-tray")), std::nullopt);
}

TEST(EntryChannelTest, ExitForUpdateRunsTheOrderlyShutdownOnceAndTheExitHandlerThen) {
  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  ASSERT_TRUE(h.root.state->exitHandler());
  h.callNow("exitForUpdate");
  ASSERT_TRUE(waitUntil([&] {
    h.root.clock.flush();
    return h.window.destroyed();
  }));
  EXPECT_EQ(h.runner.calls.count("beginShutdown"), 1);
  // Both ways to exit are tried again after the shutdown has finished. Each has to end without a
  // second beginShutdown or a second destroy of the window.
  h.callNow("exitForUpdate");
  await(h.root.state->exitHandler()());
  h.settle();
  EXPECT_EQ(h.runner.calls.count("beginShutdown"), 1);
  EXPECT_EQ(h.window.calls().count("destroy"), 1);
}

}  // namespace
