/*
 * Translates call options into the constraints for microphone, camera and screen capture, and
 * tells which option changes need a new microphone capture. The check functions throw on a request
 * that may not go ahead. CameraRequests::run() queues camera changes and skips those that a later
 * one has overtaken before their turn.
 */
#include "services/calls/call_capture.h"

#include <stdexcept>

#include "services/calls/sender_tuning.h"
#include "services/voice/voice_options.h"

namespace kivora {

namespace {

// A device option names a device unless it is absent, null or "default".
std::optional<QString> chosenDevice(const Json& options, const char* key) {
  const Json& value = field(options, key);
  if (!value.is_string()) return std::nullopt;
  const QString id = string(value);
  if (id.isEmpty() || id == QLatin1String("default")) return std::nullopt;
  return id;
}

bool isolating(const Json& options) { return stringAt(options, "noise_mode") == QLatin1String("isolation"); }

}  // namespace

// Echo cancellation stays on for any value other than a literal false.
Json callMicrophoneConstraints(const Json& options) {
  Json audio = {{"channelCount", 1},
                {"sampleRate", 48000},
                {"echoCancellation", field(options, "echo_cancellation") != Json(false)},
                {"noiseSuppression", noiseSuppressionEnabled(options)},
                {"voiceIsolation", isolating(options)},
                {"autoGainControl", voiceAutoGainEnabled(options)}};
  if (std::optional<QString> device = chosenDevice(options, "input_device")) audio["deviceId"] = device->toStdString();
  return Json{{"audio", std::move(audio)}, {"video", false}};
}

bool microphoneNeedsRecapture(const Json& previous, const Json& next) {
  for (const char* key : {"auto_gain_control", "noise_suppression", "echo_cancellation", "input_device"})
    if (field(previous, key) != field(next, key)) return true;
  // Catches what the raw keys miss, such as noise_mode moving to or from "isolation".
  return noiseSuppressionEnabled(previous) != noiseSuppressionEnabled(next) || isolating(previous) != isolating(next);
}

// The gain is not among the recapture keys, so a change of gain alone shows up only here.
bool microphoneGainChanged(const Json& previous, const Json& next) {
  return field(previous, "microphone_gain") != field(next, "microphone_gain");
}

Json callCameraConstraints(const Json& options, std::optional<bool> frontCamera) {
  Json video = {{"width", 1280}, {"height", 720}, {"frameRate", 30}};
  // A given camera side wins, and video_device is then ignored.
  if (frontCamera) {
    video["facingMode"] = *frontCamera ? "user" : "environment";
  } else if (std::optional<QString> device = chosenDevice(options, "video_device")) {
    video["deviceId"] = device->toStdString();
  }
  return Json{{"audio", false}, {"video", std::move(video)}};
}

Json callScreenConstraints(const QString& sourceId, const QString& quality, bool systemAudio) {
  const ScreenFormat format = screenFormat(quality);
  return Json{{"video",
               {{"deviceId", {{"exact", sourceId.toStdString()}}},
                {"mandatory", {{"frameRate", static_cast<double>(format.frameRate)}}}}},
              {"audio", systemAudio}};
}

void checkCameraRequest(bool on, bool videoAllowed) {
  if (on && !videoAllowed) throw std::logic_error("Video not permitted");
}

void checkShareRequest(bool on, bool videoAllowed, const QString& sourceId) {
  // Permission comes first, so a forbidden share reports that and not a missing source. Switching
  // off passes both checks.
  checkCameraRequest(on, videoAllowed);
  if (on && sourceId.trimmed().isEmpty()) throw std::invalid_argument("Select a screen source");
}

namespace {

// The step below is a plain function returning a task, so a skipped request needs a finished one
// to return.
QCoro::Task<void> skippedCameraRequest() { co_return; }

}  // namespace

QCoro::Task<void> CameraRequests::run(Request request) {
  // Numbered before queueing, so a new call makes the waiting older ones stale at once.
  const qint64 mine = ++*revision_;
  // Shared with the step, which can then still read the counter if this object is gone.
  std::shared_ptr<qint64> revision = revision_;
  std::function<QCoro::Task<void>()> step = [request = std::move(request), revision, mine]() -> QCoro::Task<void> {
    // If numbers 1 to 3 are taken before step 2 starts, step 2 returns at once and step 3 calls
    // its request.
    if (*revision != mine) return skippedCameraRequest();
    // A request already running is not interrupted; it can call this predicate to learn that a
    // newer one exists.
    return request([revision, mine] { return *revision == mine; });
  };
  QCoro::Task<void> queued = queue_.run(std::move(step));
  co_await std::move(queued);
}

}  // namespace kivora
