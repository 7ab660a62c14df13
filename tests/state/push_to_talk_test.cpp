// The two loops of a joined voice channel on FakeClock: the speaking reports
// (quick on a change but never within 450 ms of the last, repeated every 2 s
// while speaking) and the push-to-talk key that opens the microphone only
// while it is held.
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// The facade shows the user speaking or not.
void speaks(VoiceScene& v, bool speaking) { v.h.voice->people = {person("1", "Me", speaking), person("2", "Ana")}; }

// Moves time on tick by tick, letting each report's answer arrive before
// the next tick (a tick during a report does nothing).
void tick(VoiceScene& v, int ticks = 1) {
  for (int i = 0; i < ticks; ++i) {
    v.h.clock.advance(VoiceArea::kVoiceActivityTickMs);
    // The wait runs in real time, up to 5 s, while the fake clock stands still, so a slow answer
    // cannot swallow the next tick.
    EXPECT_TRUE(waitUntil([&] { return !v.voice().publishingVoiceActivity(); }, 5000));
  }
}

// Every recorded POST counts, a refused one too, in the order they were sent, so a test can
// compare the whole history with one list.
std::vector<bool> reports(const VoiceScene& v) {
  std::vector<bool> out;
  for (const Json& body : v.rest.bodies("POST", "/voice/activity")) out.push_back(isTrue(body, "speaking"));
  return out;
}

TEST(PushToTalk, ContinuousSpeechIsReportedOnceThenEveryTwoSecondsAndSilenceOnce) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  speaks(v, true);
  tick(v);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() == 1; }, 5000));
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/activity"),
            Json({{"channel_id", "v1"}, {"media_ownership_id", "own-1"}, {"speaking", true}}));
  // A tick is 500 ms, so three of them reach 1.5 s after the first report and the fourth reaches
  // the 2 s at which speech is repeated.
  tick(v, 3);
  EXPECT_EQ(reports(v).size(), 1u) << "1.5 s later, nothing more";
  tick(v);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() == 2; }, 5000)) << "the repeat after 2 s";
  speaks(v, false);
  tick(v);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() == 3; }, 5000));
  // Eight ticks are 4 s, twice the repeat interval, so a repeated report of silence would show up
  // in the list.
  tick(v, 8);
  EXPECT_EQ(reports(v), (std::vector<bool>{true, true, false}));
}

TEST(PushToTalk, AChangeWithin450msOfTheLastReportWaits) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  speaks(v, true);
  tick(v);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() == 1; }, 5000));
  speaks(v, false);
  // Between two ticks: 200 ms after the accepted report.
  v.h.clock.advance(200);
  // The clock has not reached the next tick, so the report is asked for directly instead of
  // through the loop.
  await(v.voice()._publishVoiceActivity());
  EXPECT_EQ(reports(v).size(), 1u) << "200 ms after the last: too soon";
  // 200 + 250 = 450 ms, exactly the limit, so a report at the limit is already allowed. It is
  // still below the 500 ms tick, which keeps the loop itself out of the count.
  v.h.clock.advance(250);
  await(v.voice()._publishVoiceActivity());
  EXPECT_EQ(reports(v), (std::vector<bool>{true, false}));
}

struct QuietCase {
  const char* name;
  std::function<void(VoiceScene&)> setup;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of QuietCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class PushToTalkQuiet : public testing::TestWithParam<QuietCase> {};

// The user is joined and speaking before the setup runs, so each case takes away just one
// condition for being heard. A report of silence is accepted, as is no report; only a report of
// speech fails.
TEST_P(PushToTalkQuiet, ReportsNothingWhileTheUserCannotBeHeard) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  speaks(v, true);
  GetParam().setup(v);
  tick(v, 4);
  v.settle();
  for (bool speaking : reports(v)) EXPECT_FALSE(speaking);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Situations, PushToTalkQuiet,
    testing::Values(QuietCase{"muted", [](VoiceScene& v) { await(v.voice().toggleMute()); }},
                    QuietCase{"deafened", [](VoiceScene& v) { await(v.voice().toggleDeaf()); }},
                    QuietCase{"gateway_offline", [](VoiceScene& v) { v.s().desktop().onlineChanged(false); }},
                    QuietCase{"facade_not_connected", [](VoiceScene& v) { v.h.voice->isConnected = false; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushToTalk, AServiceThatNoLongerKnowsTheSessionEndsTheReports) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.rest.fail("POST", "/voice/activity", 404, "not_found");
  speaks(v, true);
  tick(v);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() == 1; }, 5000));
  v.settle();
  // A change plus 3 s of ticks would normally send at least one report, so a count that stays at 1
  // shows the loop has ended for this session.
  speaks(v, false);
  tick(v, 6);
  EXPECT_EQ(reports(v).size(), 1u);
  // Another failure is only dropped: the next tick tries again.
  v.join(QStringLiteral("v2"));
  // One report is left from the first channel, so a count of 3 needs two attempts in the new one.
  // They come from two ticks 500 ms apart: a failed report is retried without waiting for the 2 s
  // repeat.
  v.rest.fail("POST", "/voice/activity", 503, "down");
  speaks(v, true);
  tick(v, 2);
  ASSERT_TRUE(waitUntil([&] { return reports(v).size() >= 3; }, 5000));
}

TEST(PushToTalk, TheKeyOfTheBindingIsWatchedAndAnUnknownNameWatchesF13) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  putSetting(v.s(), "keybinds", {{"push_to_talk", "caps lock"}});
  v.join(QStringLiteral("v1"));
  EXPECT_EQ(v.h.pushToTalk->keys.back(), 20);
  // "TAB" counts as an unknown name here and falls back to 124, the same key that is watched when
  // no binding is stored at all.
  putSetting(v.s(), "keybinds", {{"push_to_talk", "TAB"}});
  v.voice()._configurePtt();
  EXPECT_EQ(v.h.pushToTalk->keys.back(), 124);
  removeSetting(v.s(), "keybinds");
  v.voice()._configurePtt();
  EXPECT_EQ(v.h.pushToTalk->keys.back(), 124);
}

TEST(PushToTalk, SwitchingToVoiceActivityStopsTheWatcherAtOnce) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  v.join(QStringLiteral("v1"));
  ASSERT_TRUE(v.h.pushToTalk->watching);
  putSetting(v.s(), "voice", {{"mode", "voice_activity"}});
  // The clock is not moved between this call and the check, so the watcher has to stop within the
  // call and not on a later tick.
  v.voice()._configurePtt();
  EXPECT_FALSE(v.h.pushToTalk->watching);
}

TEST(PushToTalk, HoldingTheKeyWhileMutedKeepsTheMicrophoneClosedAndTheReleaseSaysSoAgain) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  v.join(QStringLiteral("v1"));
  await(v.voice().toggleMute());
  // Joining and muting may make calls of their own; clearing the list leaves only those of the two
  // key changes. Press and release each set the microphone, and the mute turns the press into
  // "off" as well.
  v.h.voice->calls.clear();
  v.h.pushToTalk->press(true);
  v.h.pushToTalk->press(false);
  EXPECT_EQ(v.h.voice->calls, (QStringList{"microphone:off", "microphone:off"}));
}

}  // namespace
}  // namespace kivora::test
