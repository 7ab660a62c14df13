// This device's audio processing: the noise mode and its sensitivity, the
// neural flag's reconfiguration, the microphone gain (checked, only the
// newest of quick changes stored, applied again to a call that started
// meanwhile), and ducking's preference and tick on FakeClock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// Drives the voice area through a VoiceScene and reads the outcome from its fakes: the voice and
// call engines log their calls as text, the noise fake keeps the modes and sensitivities it was
// given, and the ducking fake logs begin, update and stop. Stored settings are put in place before
// the step that reads them, and counts are taken just before the step they measure, so that
// earlier setup does not add to them. Where order matters, a gate holds an engine call open while
// more work is started; ducking moves with the fake clock instead.
TEST(AudioSettings, ANoiseModeTakesTheClampedSensitivityAndReconfiguresTheEngine) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"sensitivity", -90}});
  const size_t configured = v.h.voice->configured.size();
  await(v.voice().setNoiseMode(QStringLiteral("strong")));
  ASSERT_FALSE(v.h.noise->sensitivities.empty());
  // The stored -90 is raised to -70 on its way to the noise fake, so a stored sensitivity may lie
  // outside the range without reaching it unclamped.
  EXPECT_EQ(v.h.noise->sensitivities.back(), -70.0);
  EXPECT_EQ(v.h.noise->modes, QStringList{"strong"});
  ASSERT_EQ(v.h.voice->configured.size(), configured + 1);
  EXPECT_EQ(field(v.h.voice->configured.back(), "noise_mode"), "strong");
}

// Of the three readings two count: the first false and the change to true. The second true repeats
// what is known and adds nothing, which gives configured + 2.
TEST(AudioSettings, OnlyAFlipOfTheNeuralFlagReconfiguresARunningEngine) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  const size_t configured = v.h.voice->configured.size();
  v.h.noise->setNeural(false);
  v.h.noise->setNeural(true);
  v.h.noise->setNeural(true);
  v.settle();
  EXPECT_EQ(v.h.voice->configured.size(), configured + 2) << "the first reading, then one flip";
  await(v.voice().leaveVoice());
  const size_t left = v.h.voice->configured.size();
  // The flag was last true, so this is a real flip; the unchanged count therefore comes from
  // having left the channel, not from a repeated value.
  v.h.noise->setNeural(false);
  v.settle();
  EXPECT_EQ(v.h.voice->configured.size(), left) << "nothing runs to reconfigure";
}

struct GainCase {
  const char* name;
  double gain;
  bool accepted;
};

// GoogleTest finds PrintTo through argument-dependent lookup, so it has to stay in the namespace
// of its type. Without it a failing case would be shown as raw bytes.
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class AudioSettingsGainCheck : public testing::TestWithParam<GainCase> {};

TEST_P(AudioSettingsGainCheck, RefusesWhatIsNotAFiniteValueFromZeroToTwo) {
  VoiceScene v;
  if (GetParam().accepted) {
    EXPECT_NO_THROW(await(v.voice().setMicrophoneGain(GetParam().gain)));
    EXPECT_EQ(v.voice().microphoneGain(), GetParam().gain);
  } else {
    // EXPECT_THROW would check the type alone, and the message matters here too. ADD_FAILURE does
    // not throw, so an accepted value is reported and the checks below still run.
    try {
      await(v.voice().setMicrophoneGain(GetParam().gain));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "gain: Expected a finite value from 0 to 2");
    }
    // A refused gain leaves the default of 1.0 and puts no gain call in the engine's log, so the
    // range check has to come before the engine is asked.
    EXPECT_EQ(v.voice().microphoneGain(), 1.0);
    EXPECT_TRUE(v.h.voice->calls.filter(QStringLiteral("gain:")).isEmpty());
  }
}

// Both ends, 0 and 2, are accepted, so an exclusive comparison would fail. NaN needs its own case
// because it compares false with both bounds: a check written as "below 0 or above 2" would let it
// through.
INSTANTIATE_TEST_SUITE_P(Values, AudioSettingsGainCheck,
                         testing::Values(GainCase{"zero", 0.0, true}, GainCase{"two", 2.0, true},
                                         GainCase{"above", 2.5, false}, GainCase{"below", -0.1, false},
                                         GainCase{"not_a_number", std::nan(""), false},
                                         GainCase{"infinite", INFINITY, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSettings, OfThreeQuickGainsOnlyTheLastIsStoredAndNotified) {
  VoiceScene v;
  // With the gate held, 0.5 waits inside the engine while 0.8 and 1.4 queue behind it. After the
  // release 0.8 is already outdated and is skipped, yet its operation still finishes.
  v.h.voice->gate(QStringLiteral("gain")).hold();
  Running first = v.start(v.voice().setMicrophoneGain(0.5));
  Running second = v.start(v.voice().setMicrophoneGain(0.8));
  Running third = v.start(v.voice().setMicrophoneGain(1.4));
  // Cleared after the three starts and before the release, so the single notification expected
  // below belongs to the outcome and not to the starting.
  v.h.resetCounts();
  v.h.voice->gate(QStringLiteral("gain")).release();
  ASSERT_TRUE(v.finished(first));
  ASSERT_TRUE(v.finished(second));
  ASSERT_TRUE(v.finished(third));
  EXPECT_EQ(v.voice().microphoneGain(), 1.4);
  EXPECT_EQ(v.h.prefs().getDouble(QStringLiteral("microphone-gain:1")), std::optional<double>(1.4));
  EXPECT_EQ(v.h.notifications, 1);
  EXPECT_EQ(v.h.voice->calls.filter(QStringLiteral("gain:")), (QStringList{"gain:0.5", "gain:1.4"}))
      << "the first was already with the engine; the second never got there";
}

// The new gain counts only once the engine has taken it: a throw leaves 1.0 in place. The failed
// operation must not block the ones after it, so the same 0.3 succeeds as soon as the engine works
// again.
TEST(AudioSettings, AGainThatFailsChangesNothingAndTheNextStillRuns) {
  VoiceScene v;
  v.h.voice->failGain = true;
  EXPECT_THROW(await(v.voice().setMicrophoneGain(0.3)), std::runtime_error);
  EXPECT_EQ(v.voice().microphoneGain(), 1.0);
  v.h.voice->failGain = false;
  await(v.voice().setMicrophoneGain(0.3));
  EXPECT_EQ(v.voice().microphoneGain(), 0.3);
}

TEST(AudioSettings, ACallStartedWhileTheGainWasAppliedGetsItToo) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->gate(QStringLiteral("gain")).hold();
  Running applying = v.start(v.voice().setMicrophoneGain(1.6));
  // The gain has to be inside the voice engine before the call becomes current. Without this wait
  // the call could be there first, and the test would no longer cover a call that starts midway.
  ASSERT_TRUE(waitUntil([&] { return v.h.voice->gate(QStringLiteral("gain")).waiting() == 1; }, 5000));
  ASSERT_TRUE(v.voice().makeCallCurrent(VoiceScene::callRecord("k1", "d1", "joined")));
  v.h.voice->gate(QStringLiteral("gain")).release();
  ASSERT_TRUE(v.finished(applying));
  EXPECT_TRUE(v.h.calls->calls.contains("gain:1.6"));
  EXPECT_EQ(v.voice().microphoneGain(), 1.6);
}

// A bad stored gain is not clamped as the sensitivity is: 3 reads as 1.0, not as 2.0, and text in
// place of a number gives the same.
TEST(AudioSettings, AStoredGainOutsideTheRangeReadsAsOne) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"microphone_gain", 3}});
  EXPECT_EQ(v.voice().microphoneGain(), 1.0);
  putSetting(v.s(), "voice", {{"microphone_gain", "loud"}});
  EXPECT_EQ(v.voice().microphoneGain(), 1.0);
}

struct PreferenceCase {
  const char* name;
  Json voice;
  DuckingPreference expected;
};

void PrintTo(const PreferenceCase& c, std::ostream* os) { *os << c.name; }

class AudioSettingsDucking : public testing::TestWithParam<PreferenceCase> {};

TEST_P(AudioSettingsDucking, ReadsThePreferenceFromTheVoiceSettings) {
  EXPECT_EQ(DuckingPreference::fromVoice(GetParam().voice), GetParam().expected);
}

// In the expected values the second is set for the mode "always" alone, the third is the amount,
// and the last two follow duck_when_i_speak and duck_when_others_speak, with defaults 0.5, false
// and true. A stated mode outweighs the older duck_others switch. An amount of 7 is clamped to
// 1.0, while "half" is no number and falls back to 0.5.
INSTANTIATE_TEST_SUITE_P(
    Settings, AudioSettingsDucking,
    testing::Values(
        PreferenceCase{"nothing", Json::object(), {false, false, 0.5, false, true}},
        PreferenceCase{"older_switch_without_a_mode", {{"duck_others", true}}, {true, false, 0.5, false, true}},
        PreferenceCase{"level_mode_whatever_the_switch",
                       {{"duck_mode", "level"}, {"duck_others", true}},
                       {false, false, 0.5, false, true}},
        PreferenceCase{"always", {{"duck_mode", "always"}, {"duck_amount", 0.8}}, {true, true, 0.8, false, true}},
        PreferenceCase{"speech_with_switches",
                       {{"duck_mode", "speech"}, {"duck_when_i_speak", true}, {"duck_when_others_speak", false}},
                       {true, false, 0.5, true, false}},
        PreferenceCase{
            "amount_clamped", {{"duck_mode", "speech"}, {"duck_amount", 7}}, {true, false, 1.0, false, true}},
        PreferenceCase{"amount_not_a_number",
                       {{"duck_mode", "speech"}, {"duck_amount", "half"}},
                       {true, false, 0.5, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSettings, TheDuckingTickFollowsWhoSpeaksAndStopsWithinATickOfLeaving) {
  VoiceScene v;
  await(v.voice().updateDucking(Json{{"duck_mode", "speech"}, {"duck_others", true}}));
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls, QStringList{"stop"}) << "idle: the level is put back once, then nothing";
  v.join(QStringLiteral("v1"));
  // The people are replaced after joining and read at the next tick; both speak, hence update:1:1.
  // The begin comes once, ahead of the first update.
  v.h.voice->people = {person("1", "Me", true), person("2", "Ana", true)};
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls, (QStringList{"stop", "begin", "update:1:1"}));
  // The engine still lists both people as speaking, so the zeros that follow come from the mute
  // and deaf state alone.
  await(v.voice().toggleMute());
  await(v.voice().toggleDeaf());
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls.last(), QStringLiteral("update:0:0")) << "muted never speaks, deafened hears nobody";
  await(v.voice().leaveVoice());
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls.last(), QStringLiteral("stop"));
  EXPECT_EQ(field(field(v.s().desktop().settings(), "voice"), "duck_mode"), "speech");
  EXPECT_TRUE(v.h.prefs().getString(QStringLiteral("settings.local"))->contains(QStringLiteral("duck_mode")));
}

TEST(AudioSettings, InACallTheEnginesSpeechDecides) {
  VoiceScene v;
  await(v.voice().updateDucking(Json{{"duck_mode", "always"}}));
  // No tick has passed before the call becomes current, so the log starts with begin and lacks the
  // idle stop of the test above.
  ASSERT_TRUE(v.voice().makeCallCurrent(VoiceScene::callRecord("k1", "d1", "joined")));
  v.h.calls->userSpeaks = true;
  v.h.calls->othersSpeak = true;
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls, (QStringList{"begin", "update:1:1"}));
  // Always-on travels in the preference, not in the updates: these keep reporting speech and drop
  // to 0:0 below although the mode is still "always".
  EXPECT_TRUE(v.h.ducking->preference().alwaysOn);
  v.h.calls->muted = true;
  v.h.calls->isDeafened = true;
  v.h.clock.advance(VoiceArea::kDuckTickMs);
  EXPECT_EQ(v.h.ducking->calls.last(), QStringLiteral("update:0:0"));
}

}  // namespace
}  // namespace kivora::test
