// What a peer-to-peer call captures: the microphone, camera and screen
// constraint maps the voice options give, which option changes need a new
// microphone, the refusals of a camera or share, and camera requests of
// which only the newest waiting one runs.
#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>
#include <vector>

#include "services/calls/call_capture.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {
namespace {

// One row of the table: the voice options handed in and the complete audio map they must give. The
// map is compared whole, so a key too many fails a row just as a wrong value does.
struct MicrophoneCase {
  const char* what;
  Json options;
  Json audio;
};

class CallMediaMicrophoneConstraints : public testing::TestWithParam<MicrophoneCase> {};

// Video must be false for each row, so a microphone request can never open a camera by accident.
TEST_P(CallMediaMicrophoneConstraints, FollowTheVoiceOptions) {
  const Json constraints = callMicrophoneConstraints(GetParam().options);
  EXPECT_EQ(constraints["video"], false);
  EXPECT_EQ(constraints["audio"], GetParam().audio) << constraints.dump();
}

// Builds an expected map from the six values that hold when no option is set. A change to one of
// those keys overwrites it, while a new key is added, which is how deviceId gets in:
// audioWith({{"deviceId", "usb-mic"}}) has seven keys.
Json audioWith(std::initializer_list<std::pair<const char*, Json>> changes) {
  Json audio = {{"channelCount", 1},        {"sampleRate", 48000},     {"echoCancellation", true},
                {"noiseSuppression", true}, {"voiceIsolation", false}, {"autoGainControl", false}};
  for (const auto& [key, value] : changes) audio[key] = value;
  return audio;
}

// An absent, null or "default" input all leave deviceId out. Echo cancellation goes off for the
// boolean false alone, so the string "no" keeps it on, and three different options end in
// noiseSuppression false. The tests are named by index because gtest allows no spaces in a name; a
// row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Options, CallMediaMicrophoneConstraints,
    testing::Values(
        MicrophoneCase{"nothing set", Json::object(), audioWith({})},
        MicrophoneCase{"the default input", {{"input_device", "default"}}, audioWith({})},
        MicrophoneCase{"a null input", {{"input_device", nullptr}}, audioWith({})},
        MicrophoneCase{"a chosen input", {{"input_device", "usb-mic"}}, audioWith({{"deviceId", "usb-mic"}})},
        MicrophoneCase{"echo cancellation off only when false",
                       {{"echo_cancellation", false}},
                       audioWith({{"echoCancellation", false}})},
        MicrophoneCase{"echo cancellation of another type stays on", {{"echo_cancellation", "no"}}, audioWith({})},
        MicrophoneCase{"isolation", {{"noise_mode", "isolation"}}, audioWith({{"voiceIsolation", true}})},
        MicrophoneCase{"suppression off", {{"noise_mode", "off"}}, audioWith({{"noiseSuppression", false}})},
        MicrophoneCase{"the neural processor replaces suppression",
                       {{"noise_neural", true}},
                       audioWith({{"noiseSuppression", false}})},
        MicrophoneCase{"the older switch without a mode",
                       {{"noise_suppression", false}},
                       audioWith({{"noiseSuppression", false}})},
        MicrophoneCase{
            "automatic gain only when true", {{"auto_gain_control", true}}, audioWith({{"autoGainControl", true}})}),
    [](const testing::TestParamInfo<MicrophoneCase>& info) { return "Case" + std::to_string(info.index); });

// The two answers are independent: recapture asks for a new microphone, gain for a new volume on
// the running one.
struct RecaptureCase {
  const char* what;
  Json previous;
  Json next;
  bool recapture;
  bool gain;
};

class CallMediaRecapture : public testing::TestWithParam<RecaptureCase> {};

TEST_P(CallMediaRecapture, OnlyADeviceOrProcessingChangeCapturesAnew) {
  const RecaptureCase& c = GetParam();
  EXPECT_EQ(microphoneNeedsRecapture(c.previous, c.next), c.recapture) << c.what;
  EXPECT_EQ(microphoneGainChanged(c.previous, c.next), c.gain) << c.what;
}

// Absent and "default" give equal constraint maps in the table above, yet going from one to the
// other must recapture, so comparing the maps is not enough. In the other direction, "standard" to
// "strong" changes the option but not whether suppression runs, and must keep the microphone.
INSTANTIATE_TEST_SUITE_P(
    Changes, CallMediaRecapture,
    testing::Values(
        RecaptureCase{"volumes only",
                      {{"participant_audio", Json::object()}},
                      {{"participant_audio", {{"users", 1}}}},
                      false,
                      false},
        RecaptureCase{"the gain only", {{"microphone_gain", 1.0}}, {{"microphone_gain", 1.5}}, false, true},
        RecaptureCase{"absent input to default", Json::object(), {{"input_device", "default"}}, true, false},
        RecaptureCase{"another input", {{"input_device", "a"}}, {{"input_device", "b"}}, true, false},
        RecaptureCase{"echo cancellation", Json::object(), {{"echo_cancellation", false}}, true, false},
        RecaptureCase{"automatic gain", Json::object(), {{"auto_gain_control", true}}, true, false},
        RecaptureCase{
            "the neural processor turns suppression off", Json::object(), {{"noise_neural", true}}, true, false},
        RecaptureCase{"isolation on", {{"noise_mode", "standard"}}, {{"noise_mode", "isolation"}}, true, false},
        RecaptureCase{"one suppressing mode for another",
                      {{"noise_mode", "standard"}},
                      {{"noise_mode", "strong"}},
                      false,
                      false}),
    [](const testing::TestParamInfo<RecaptureCase>& info) { return "Case" + std::to_string(info.index); });

// The facing argument is three-valued: true asks for "user", false for "environment", and nullopt
// leaves the choice to video_device. The full comparison for false also shows that no deviceId
// stands beside a facingMode.
TEST(CallMediaCamera, AFacingWinsOverTheChosenDevice) {
  const Json options = {{"video_device", "cam-2"}};
  EXPECT_EQ(callCameraConstraints(options, false),
            Json({{"audio", false},
                  {"video", {{"width", 1280}, {"height", 720}, {"frameRate", 30}, {"facingMode", "environment"}}}}));
  EXPECT_EQ(callCameraConstraints(options, true)["video"]["facingMode"], "user");
  EXPECT_EQ(callCameraConstraints(options, std::nullopt)["video"]["deviceId"], "cam-2");
  // As with the microphone, "default" and null mean no particular device, so the key must be
  // missing rather than hold that value.
  EXPECT_FALSE(callCameraConstraints({{"video_device", "default"}}, std::nullopt)["video"].contains("deviceId"));
  EXPECT_FALSE(callCameraConstraints({{"video_device", nullptr}}, std::nullopt)["video"].contains("deviceId"));
}

// The quality name decides the frame rate alone here: "1080p60" gives 60 and no width or height
// appears in the map. The source id goes under "exact", so no other screen may stand in for it.
TEST(CallMediaScreen, TheSourceIsCapturedAtItsQualitysFrameRate) {
  const Json constraints = callScreenConstraints(QStringLiteral("screen:0"), QStringLiteral("1080p60"), true);
  EXPECT_EQ(constraints, Json({{"video", {{"deviceId", {{"exact", "screen:0"}}}, {"mandatory", {{"frameRate", 60.0}}}}},
                               {"audio", true}}));
  EXPECT_EQ(callScreenConstraints(QStringLiteral("w"), QStringLiteral("4k"), false)["video"]["mandatory"]["frameRate"],
            30.0)
      << "a name outside the table is 720p30";
  EXPECT_EQ(callScreenConstraints(QStringLiteral("w"), QStringLiteral("480p30"), false)["audio"], false);
}

TEST(CallMediaRequests, RefusalsNameWhatIsMissing) {
  EXPECT_NO_THROW(checkCameraRequest(false, false)) << "turning off is always allowed";
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared; the
  // ADD_FAILURE line is reached if nothing was thrown.
  try {
    checkCameraRequest(true, false);
    ADD_FAILURE() << "a camera without video";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Video not permitted");
  }
  // The source is a good one, so the refusal can come from the missing permission alone.
  EXPECT_THROW(checkShareRequest(true, false, QStringLiteral("screen:0")), std::logic_error);
  try {
    // Three blanks count as no source. The handler takes invalid_argument, a narrower type than
    // the logic_error of a missing permission, so a mix-up of the two would escape it and fail the
    // test.
    checkShareRequest(true, true, QStringLiteral("   "));
    ADD_FAILURE() << "a share without a source";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Select a screen source");
  }
  EXPECT_NO_THROW(checkShareRequest(false, true, QString())) << "stopping needs no source";
  EXPECT_NO_THROW(checkShareRequest(true, true, QStringLiteral("window:7")));
}

// A camera request that writes what it did and waits at the gate, so later
// requests queue behind it.
struct CameraLog {
  FakeGate gate;
  // Written before the wait, so it lists the requests that were started, including one still held
  // at the gate.
  QStringList ran;
  // Written after the wait: one answer for each request that ran to its end.
  std::vector<bool> stillCurrent;
};

// The callback is taken by value so that it lives in the coroutine's frame across the wait. The
// log is a plain pointer and has to outlive the task.
QCoro::Task<void> cameraStep(CameraLog* log, bool on, std::function<bool()> current) {
  log->ran << (on ? QStringLiteral("on") : QStringLiteral("off"));
  co_await log->gate.pass();
  log->stillCurrent.push_back(current());
}

// Nothing runs when this is built. The step starts when the queue calls the returned function, so
// a skipped request leaves no trace in the log.
CameraRequests::Request cameraRequest(CameraLog* log, bool on) {
  return [log, on](std::function<bool()> current) { return cameraStep(log, on, std::move(current)); };
}

TEST(CallMediaRequests, FiveQuickCameraTogglesRunTheFirstAndTheLast) {
  CameraRequests requests;
  CameraLog log;
  // Held before the first request, or that one would finish at once and nothing would have to
  // queue.
  log.gate.hold();
  std::vector<QCoro::Task<void>> asked;
  asked.reserve(5);
  // Even indexes ask for on: the five are on, off, on, off, on. The first and the fifth run, which
  // is why the log ends as two "on" entries.
  for (int i = 0; i < 5; ++i) asked.push_back(requests.run(cameraRequest(&log, i % 2 == 0)));
  EXPECT_EQ(log.ran, QStringList{"on"}) << "the first runs at once, the rest wait";
  log.gate.release();
  // All five tasks are awaited, the skipped ones too: a caller whose request was dropped must
  // still get its task finished.
  for (QCoro::Task<void>& task : asked) await(std::move(task));
  EXPECT_EQ(log.ran, (QStringList{"on", "on"})) << "the three in between never ran";
  ASSERT_EQ(log.stillCurrent.size(), 2u);
  EXPECT_FALSE(log.stillCurrent[0]) << "the first learns it was overtaken";
  EXPECT_TRUE(log.stillCurrent[1]);
}

TEST(CallMediaRequests, ANewSessionSkipsTheRequestsStillWaiting) {
  CameraRequests requests;
  CameraLog log;
  log.gate.hold();
  QCoro::Task<void> first = requests.run(cameraRequest(&log, true));
  QCoro::Task<void> second = requests.run(cameraRequest(&log, false));
  // At this point the first request is running and the second waits. The reset must drop the
  // waiting one and also make the running one see that it is no longer current.
  requests.reset();
  log.gate.release();
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(log.ran, QStringList{"on"});
  EXPECT_EQ(log.stillCurrent, std::vector<bool>{false});
}

}  // namespace
}  // namespace kivora::test
