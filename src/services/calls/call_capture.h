#pragma once
// What a peer-to-peer call captures for its peers: the microphone, camera and
// screen constraint maps built from the voice options, when a change of the
// options needs a new microphone capture, whether a screen share may start,
// and the camera requests of which only the newest one runs.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/serial_chain.h"
#include "model/json.h"

namespace kivora {

// {"audio": {"channelCount": 1, "sampleRate": 48000, "echoCancellation",
// "noiseSuppression", "voiceIsolation", "autoGainControl", "deviceId"?},
// "video": false}; no device for an absent, null or "default" input.
Json callMicrophoneConstraints(const Json& options);
// Whether going from `previous` to `next` needs a new microphone capture:
// another device or processing; the gain alone never does.
bool microphoneNeedsRecapture(const Json& previous, const Json& next);
bool microphoneGainChanged(const Json& previous, const Json& next);

// 1280 x 720 at 30 frames per second, facing the user or the room when a
// facing is asked for, else on the "video_device" option when one is set.
Json callCameraConstraints(const Json& options, std::optional<bool> frontCamera);
// The source's picture at the quality's frame rate, and its sound when asked.
Json callScreenConstraints(const QString& sourceId, const QString& quality, bool systemAudio);

// Throws std::logic_error "Video not permitted" for a share or a camera that
// video may not carry, and std::invalid_argument "Select a screen source"
// for a share without a source.
void checkCameraRequest(bool on, bool videoAllowed);
void checkShareRequest(bool on, bool videoAllowed, const QString& sourceId);

// Camera requests run one after another, and a request overtaken by a newer
// one before its turn came is skipped: five quick toggles run the first and
// the last only.
class CameraRequests {
 public:
  // The request gets `current`, which stays true while no newer request was
  // made, to check after each of its awaits. A skipped request completes at
  // once; a failing one fails its own caller only.
  using Request = std::function<QCoro::Task<void>(std::function<bool()> current)>;
  QCoro::Task<void> run(Request request);
  // A session starts over: requests still queued are skipped.
  void reset() { ++*revision_; }
  qint64 revision() const { return *revision_; }

 private:
  std::shared_ptr<qint64> revision_ = std::make_shared<qint64>(0);
  SerialChain queue_;
};

}  // namespace kivora
