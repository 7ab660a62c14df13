// The microphone's bitrate from the session limits, the level of a PCM
// chunk, the gate's threshold and its 350 ms hold, one change at a time.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cmath>

#include "model/async/clock.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "services/voice/audio_quality.h"
#include "services/voice/voice_activity_gate.h"
#include "services/voice/voice_options.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Checks the steps between a microphone and what a call sends: the bitrate taken from the session
// limits, the loudness of a chunk of 16-bit samples, the threshold taken from the options, and the
// gate that opens and closes on them. The gate tests run on a fake recorder and a fake clock, so
// time moves only when a test advances it. A test feeds a chunk, the gate judges it at the current
// fake time, and each change it reports is collected in a list that the test compares.
struct BitrateCase {
  const char* name;
  Json limits;
  int bitrate;
};

class MicrophoneGateBitrate : public testing::TestWithParam<BitrateCase> {};

TEST_P(MicrophoneGateBitrate, ComesFromTheAudioLimitWithinItsBounds) {
  EXPECT_EQ(voiceAudioBitrate(GetParam().limits), GetParam().bitrate);
  // The publish options must carry the same bounded value, not the raw limit.
  EXPECT_EQ(microphonePublishOptions(GetParam().limits).maxBitrate, GetParam().bitrate);
}

// Numbers are held between 32000 and 384000, and anything that is not a number gives 64000, even
// the text "128000". The value 1e300 does not fit an int, and converting it before bounding it
// would be undefined behaviour.
INSTANTIATE_TEST_SUITE_P(Limits, MicrophoneGateBitrate,
                         testing::Values(BitrateCase{"Absent", Json::object(), 64000},
                                         BitrateCase{"BelowTheFloor", Json{{"audio_bitrate", 16000}}, 32000},
                                         BitrateCase{"AboveTheCeiling", Json{{"audio_bitrate", 500000}}, 384000},
                                         BitrateCase{"FractionDropped", Json{{"audio_bitrate", 96000.7}}, 96000},
                                         BitrateCase{"TextIsNoNumber", Json{{"audio_bitrate", "128000"}}, 64000},
                                         BitrateCase{"Negative", Json{{"audio_bitrate", -5}}, 32000},
                                         BitrateCase{"Huge", Json{{"audio_bitrate", 1e300}}, 384000},
                                         BitrateCase{"LimitsNoMap", Json::array(), 64000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MicrophoneGatePublish, SendsDtxAndRedUnderThePrimaryStreamName) {
  const MicrophonePublishOptions options = microphonePublishOptions(Json::object());
  EXPECT_TRUE(options.dtx);
  EXPECT_TRUE(options.red);
  EXPECT_FALSE(options.preConnectBuffer);
  EXPECT_EQ(options.streamName, QStringLiteral("kivora-primary-"));
}

// Writes the samples as little-endian bytes whatever the byte order of the host, the layout the
// gate is fed with.
QByteArray samples(std::initializer_list<qint16> values) {
  QByteArray out;
  for (qint16 v : values) {
    char b[2];
    qToLittleEndian<qint16>(v, b);
    // The length is given because a sample may contain a zero byte: 3 becomes 03 00, and a text
    // append would stop there.
    out.append(b, 2);
  }
  return out;
}

struct DecibelCase {
  const char* name;
  QByteArray pcm;
  double db;
  double tolerance;
};

class MicrophoneGateDecibels : public testing::TestWithParam<DecibelCase> {};

TEST_P(MicrophoneGateDecibels, MeasuresTheChunk) {
  EXPECT_NEAR(pcm16Decibels(GetParam().pcm), GetParam().db, GetParam().tolerance);
}

// The level is 20 * log10(rms / 32768): 16384 is half of full scale, hence -6.02, and -32768 is
// exactly full scale, hence 0. Silence would give the logarithm of zero, so -160 stands for it and
// for a chunk without one whole sample.
INSTANTIATE_TEST_SUITE_P(
    Chunks, MicrophoneGateDecibels,
    testing::Values(DecibelCase{"Empty", QByteArray(), -160, 0},
                    DecibelCase{"OneOddByte", QByteArray(1, '\x7f'), -160, 0},
                    DecibelCase{"Silence", samples({0, 0, 0, 0}), -160, 0},
                    DecibelCase{"FullScaleSquare", samples({32767, -32767, 32767, -32767}), -0.0003, 0.0001},
                    DecibelCase{"HalfScaleSample", samples({16384}), -6.02, 0.01},
                    DecibelCase{"TrailingByteIgnored", samples({16384}) + QByteArray(1, '\x7f'), -6.02, 0.01},
                    DecibelCase{"Minimum", samples({-32768}), 0.0, 1e-9}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThresholdCase {
  const char* name;
  Json options;
  double threshold;
};

class MicrophoneGateThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(MicrophoneGateThreshold, ComesFromTheSensitivity) {
  // Exact comparison of doubles works here because the sensitivity is passed on or replaced by a
  // bound, not computed.
  EXPECT_EQ(voiceGateThreshold(GetParam().options), GetParam().threshold);
}

// The sensitivity is held between -90 and -10 dB. A missing or textual one gives -50, which is
// also the threshold of the gate tests below that set no sensitivity.
INSTANTIATE_TEST_SUITE_P(Sensitivity, MicrophoneGateThreshold,
                         testing::Values(ThresholdCase{"Absent", Json::object(), -50},
                                         ThresholdCase{"TooLow", Json{{"sensitivity", -100}}, -90},
                                         ThresholdCase{"TooHigh", Json{{"sensitivity", 0}}, -10},
                                         ThresholdCase{"Within", Json{{"sensitivity", -42.5}}, -42.5},
                                         ThresholdCase{"Text", Json{{"sensitivity", "-20"}}, -50}),
                         [](const auto& info) { return std::string(info.param.name); });

// About -4.3 dB, far above the default threshold of -50.
QByteArray loud() { return samples({20000, -20000, 20000, -20000}); }
// About -81 dB, below the default threshold but not digital silence.
QByteArray quiet() { return samples({3, -3, 3, -3}); }

class MicrophoneGate : public testing::Test {
 protected:
  MicrophoneGate() {
    auto owned = std::make_unique<FakeMicrophoneRecorder>();
    // The plain pointer is taken before ownership moves into the gate, and lets the tests feed
    // chunks and inspect calls. It must not be used once the gate is gone.
    recorder = owned.get();
    gate = std::make_unique<VoiceActivityGate>(std::move(owned), clock);
  }

  bool start(Json options = Json::object()) {
    return await(gate->start(std::move(options), [this](bool open) { return record(open); }));
  }
  // The change is noted before any waiting, so a test sees it at once. With holdChanges set, the
  // callback then stays unfinished until the clock has advanced by 1000 ms.
  QCoro::Task<void> record(bool open) {
    changes.push_back(open);
    if (holdChanges) co_await clock.sleep(1000);
  }

  // Declared before the gate, so it is destroyed after it.
  FakeClock clock;
  FakeMicrophoneRecorder* recorder = nullptr;
  std::unique_ptr<VoiceActivityGate> gate;
  std::vector<bool> changes;
  bool holdChanges = false;
};

TEST_F(MicrophoneGate, OpensOnTheFirstLoudChunkAndClosesAt350Ms) {
  ASSERT_TRUE(start());
  recorder->feed(loud());
  EXPECT_EQ(changes, std::vector<bool>{true});
  // These 34 quiet chunks bring the time to 340 ms. They must neither close the gate early nor
  // restart the hold, which counts from the loud chunk.
  for (int ms = 10; ms <= 340; ms += 10) {
    clock.advance(10);
    recorder->feed(quiet());
  }
  clock.advance(9);
  recorder->feed(quiet());
  EXPECT_EQ(changes, std::vector<bool>{true}) << "349 ms after the loud chunk the gate still holds";
  // Now exactly 350 ms have passed, and that already closes the gate.
  clock.advance(1);
  recorder->feed(quiet());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(gate->open());
}

TEST_F(MicrophoneGate, ReportsTheLevelOfTheLastChunk) {
  ASSERT_TRUE(start());
  recorder->feed(samples({0, 0}));
  EXPECT_EQ(gate->level(), 0.0);
  recorder->feed(samples({32767, -32767}));
  EXPECT_NEAR(gate->level(), 1.0, 1e-4);
  // The level follows this chunk alone: an average with the full-scale one before it would stay
  // well above 0.01.
  recorder->feed(samples({32}));  // about -60 dBFS
  EXPECT_LT(gate->level(), 0.01);
}

TEST_F(MicrophoneGate, AChangeWhileACallbackRunsWaitsForALaterChunk) {
  holdChanges = true;
  ASSERT_TRUE(start());
  recorder->feed(loud());
  // The hold of 350 ms is over, but the callback for opening sleeps until 1000 ms, so closing may
  // not be reported yet.
  clock.advance(400);
  recorder->feed(quiet());
  EXPECT_EQ(changes, std::vector<bool>{true}) << "the first callback still runs";
  // The time is now 1100 ms and the first callback has finished, so the next quiet chunk gets the
  // close through.
  clock.advance(700);
  recorder->feed(quiet());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(MicrophoneGate, UsesTheChosenDeviceAndProcessingSwitches) {
  // The chosen device has to be in the recorder's list; an id that is not listed falls back to the
  // default, as the next test shows.
  recorder->devices = {{QStringLiteral("mic-a"), QStringLiteral("A")}, {QStringLiteral("mic-b"), QStringLiteral("B")}};
  ASSERT_TRUE(start(Json{{"input_device", "mic-b"},
                         {"echo_cancellation", false},
                         {"auto_gain_control", true},
                         {"noise_mode", "off"},
                         {"output_device", "speakers-b"}}));
  ASSERT_TRUE(recorder->started.has_value());
  EXPECT_EQ(recorder->started->deviceId, QStringLiteral("mic-b"));
  EXPECT_EQ(recorder->started->sampleRate, 16000);
  EXPECT_EQ(recorder->started->channels, 1);
  EXPECT_FALSE(recorder->started->echoCancel);
  EXPECT_TRUE(recorder->started->autoGain);
  EXPECT_FALSE(recorder->started->noiseSuppress);
  EXPECT_EQ(recorder->started->outputDeviceId, QStringLiteral("speakers-b")) << "the echo it cancels plays there";
}

TEST_F(MicrophoneGate, AnUnknownDeviceFallsBackToTheDefault) {
  ASSERT_TRUE(start(Json{{"input_device", "gone"}}));
  EXPECT_EQ(recorder->started->deviceId, std::nullopt);
  EXPECT_TRUE(recorder->started->echoCancel) << "on unless the options turn it off";
  EXPECT_EQ(recorder->started->outputDeviceId, std::nullopt) << "the default output";
}

TEST_F(MicrophoneGate, WithoutPermissionOrWhenTheRecorderFailsItReportsFalseAndStops) {
  recorder->permitted = false;
  EXPECT_FALSE(start());
  EXPECT_TRUE(gate->stopped());
  // The recorder is stopped even though recording never began.
  EXPECT_TRUE(recorder->calls.contains(QStringLiteral("stop")));

  // A second gate with its own recorder is needed, because the fixture's gate has already stopped
  // and its recorder denies permission.
  auto owned = std::make_unique<FakeMicrophoneRecorder>();
  owned->failStart = true;
  FakeMicrophoneRecorder* failing = owned.get();
  VoiceActivityGate other(std::move(owned), clock);
  EXPECT_FALSE(await(other.start(Json::object(), [](bool) -> QCoro::Task<void> { co_return; })));
  EXPECT_TRUE(other.stopped());
  EXPECT_TRUE(failing->calls.contains(QStringLiteral("stop")));
}

TEST_F(MicrophoneGate, StopIsOnceAndChunksAfterItAreIgnored) {
  ASSERT_TRUE(start());
  await(gate->stop());
  // The second stop must return without reaching the recorder again, hence the count of 1.
  await(gate->stop());
  EXPECT_EQ(recorder->calls.count(QStringLiteral("stop")), 1);
  // The fake still delivers chunks after a stop, so it is the gate that has to drop this one.
  recorder->feed(loud());
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace kivora
