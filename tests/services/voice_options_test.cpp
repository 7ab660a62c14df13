// The voice options as the engines read them: capture options, the gate's
// configuration and what the capture graph is built with.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "services/voice/voice_options.h"

namespace kivora {
namespace {

// One row of the table: options go in, and the other fields after the name are the values expected
// out. noiseLevel is checked on the capture graph only.
struct CaptureCase {
  const char* name;
  Json options;
  bool noise;
  bool echo;
  bool autoGain;
  bool isolation;
  double gain;
  std::optional<QString> device;
  QString noiseLevel;
};

class VoiceOptionsCapture : public testing::TestWithParam<CaptureCase> {};

// Checks two steps in a row: options to capture options, then those to the graph's settings. The
// graph is built from the capture result, so a wrong first step can show up in both halves.
TEST_P(VoiceOptionsCapture, GiveTheMicrophoneCaptureAndItsGraph) {
  const CaptureCase& c = GetParam();
  const MicrophoneCaptureOptions capture = microphoneCaptureOptions(c.options);
  EXPECT_EQ(capture.noiseSuppression, c.noise);
  EXPECT_EQ(capture.echoCancellation, c.echo);
  EXPECT_EQ(capture.autoGainControl, c.autoGain);
  EXPECT_EQ(capture.voiceIsolation, c.isolation);
  EXPECT_EQ(capture.gain, c.gain);
  EXPECT_EQ(capture.deviceId, c.device);
  EXPECT_FALSE(capture.highPassFilter);
  EXPECT_FALSE(capture.typingNoiseDetection);
  EXPECT_FALSE(capture.stopWhenMuted);
  const Json constraints = capture.constraints();
  EXPECT_EQ(constraints.at("sampleRate"), 48000);
  EXPECT_EQ(constraints.at("channelCount"), 1);

  const AudioCaptureSettings graph = audioCaptureSettings(capture);
  EXPECT_EQ(graph.echoCancel, c.echo);
  EXPECT_EQ(graph.gainControl, c.autoGain);
  // The level stays "moderate" even in rows where noise suppression is off, so it doesn't tell
  // whether suppression runs; isolation raises it to "very-high".
  EXPECT_EQ(graph.noiseSuppressionLevel, c.noiseLevel);
  EXPECT_EQ(graph.volume, c.gain);
  EXPECT_EQ(graph.sampleRate, 48000);
  EXPECT_EQ(graph.channels, 1);
}

// Echo cancellation goes off for a real false, not for the text "no". A noise_mode outranks the
// older noise_suppression, so "off" wins over true, and the old switch counts when no mode is
// given. noise_neural turns the built-in suppression off even in "standard" mode. A gain of 0 is
// kept as 0.0 and not taken for a missing value, which would give 1.0.
INSTANTIATE_TEST_SUITE_P(
    Options, VoiceOptionsCapture,
    testing::Values(CaptureCase{"Defaults", Json::object(), true, true, false, false, 1.0, std::nullopt, "moderate"},
                    CaptureCase{"DefaultDeviceIsNone", Json{{"input_device", "default"}}, true, true, false, false, 1.0,
                                std::nullopt, "moderate"},
                    CaptureCase{"NamedDevice", Json{{"input_device", "usb-1"}}, true, true, false, false, 1.0,
                                QStringLiteral("usb-1"), "moderate"},
                    CaptureCase{"EchoOnlyOffWhenFalse", Json{{"echo_cancellation", "no"}}, true, true, false, false,
                                1.0, std::nullopt, "moderate"},
                    CaptureCase{"EchoOff", Json{{"echo_cancellation", false}}, true, false, false, false, 1.0,
                                std::nullopt, "moderate"},
                    CaptureCase{"AutoGainOnlyWhenTrue", Json{{"auto_gain_control", true}}, true, true, true, false, 1.0,
                                std::nullopt, "moderate"},
                    CaptureCase{"NeuralTurnsBuiltInOff", Json{{"noise_neural", true}, {"noise_mode", "standard"}},
                                false, true, false, false, 1.0, std::nullopt, "moderate"},
                    CaptureCase{"ModeOff", Json{{"noise_mode", "off"}, {"noise_suppression", true}}, false, true, false,
                                false, 1.0, std::nullopt, "moderate"},
                    CaptureCase{"OldSwitchWithoutMode", Json{{"noise_suppression", false}}, false, true, false, false,
                                1.0, std::nullopt, "moderate"},
                    CaptureCase{"Isolation", Json{{"noise_mode", "isolation"}}, true, true, false, true, 1.0,
                                std::nullopt, "very-high"},
                    CaptureCase{"GainZeroIsAGain", Json{{"microphone_gain", 0}}, true, true, false, false, 0.0,
                                std::nullopt, "moderate"},
                    CaptureCase{"GainAsGiven", Json{{"microphone_gain", 1.5}}, true, true, false, false, 1.5,
                                std::nullopt, "moderate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceOptionsGate, ConfigurationHasDefaultsAndClampsTheSensitivity) {
  EXPECT_EQ(voiceGateCaptureConfiguration(Json::object()),
            (Json{{"input_device", "default"}, {"mode", "voice_activity"}, {"sensitivity", -50.0}}));
  // A sensitivity of -5 lies above the upper limit and comes back as -10; the other two values
  // pass through unchanged.
  EXPECT_EQ(voiceGateCaptureConfiguration(Json{{"input_device", "usb"}, {"mode", "push_to_talk"}, {"sensitivity", -5}}),
            (Json{{"input_device", "usb"}, {"mode", "push_to_talk"}, {"sensitivity", -10.0}}));
}

// a and b differ only in keys that the configuration leaves out, so they compare equal; one step
// of sensitivity, -40 to -41, is enough to tell c apart.
TEST(VoiceOptionsGate, OnlyTheThreeKeysDecideWhetherAGateStays) {
  const Json a = voiceGateCaptureConfiguration(Json{{"sensitivity", -40}, {"app_volume", 0.2}});
  const Json b = voiceGateCaptureConfiguration(Json{{"sensitivity", -40}, {"noise_mode", "isolation"}});
  const Json c = voiceGateCaptureConfiguration(Json{{"sensitivity", -41}});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(VoiceOptionsProcessing, OnlyTheFourSwitchesCountAsAProcessingChange) {
  const MicrophoneCaptureOptions standard = microphoneCaptureOptions(Json{{"noise_mode", "standard"}});
  // With no noise_mode the defaults give the same four switches as "standard", and the gain of 0.3
  // isn't one of them.
  EXPECT_TRUE(standard.sameProcessing(microphoneCaptureOptions(Json{{"microphone_gain", 0.3}})));
  // Isolation leaves noise suppression on, as in the table above, so the difference here comes
  // from voiceIsolation alone.
  EXPECT_FALSE(standard.sameProcessing(microphoneCaptureOptions(Json{{"noise_mode", "isolation"}})));
  EXPECT_FALSE(standard.sameProcessing(microphoneCaptureOptions(Json{{"echo_cancellation", false}})));
}

TEST(VoiceOptionsGain, AcceptsFiniteValuesFromZeroToTwo) {
  EXPECT_EQ(checkedMicrophoneGain(0.0), 0.0);
  EXPECT_EQ(checkedMicrophoneGain(2.0), 2.0);
  // NaN is false in every ordered comparison, so a plain test for below 0 or above 2 would let it
  // through; the range check has to cover it separately.
  for (double bad : {-0.01, 2.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    try {
      checkedMicrophoneGain(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Expected a finite value from 0 to 2");
    }
  }
}

TEST(VoiceOptionsMode, OnlyPushToTalkSkipsTheGate) {
  EXPECT_TRUE(pushToTalk(Json{{"mode", "push_to_talk"}}));
  EXPECT_FALSE(pushToTalk(Json{{"mode", "voice_activity"}}));
  // A missing mode counts as voice activity, in line with the default mode in the gate's
  // configuration.
  EXPECT_FALSE(pushToTalk(Json::object()));
}

}  // namespace
}  // namespace kivora
