#pragma once
// The move of a peer-to-peer call to the media server when the mesh cannot
// hold: the service is asked to escalate, a media-server token is fetched,
// the peers and local streams go, the room is joined and the user's
// microphone, deafen, camera, effects, screen share and volumes are applied
// there again. Concurrent requests share one switch; a failed switch is
// tried again 5 s later until it holds or the session closes. There is no
// way back within a session.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "services/capture/camera_effect_options.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/connection_stats.h"

namespace kivora {

// What the switch asks of the media-server engine.
class CallMediaServer {
 public:
  virtual ~CallMediaServer() = default;
  virtual bool connected() const = 0;
  virtual bool videoAllowed() const = 0;
  // The media server's name for the connection's quality ("excellent",
  // "good", "poor", "lost" or "unknown").
  virtual QString quality() const { return QStringLiteral("unknown"); }
  virtual QCoro::Task<void> configure(Json options) = 0;
  virtual QCoro::Task<void> join(Json answer, bool muted) = 0;
  virtual QCoro::Task<void> leave() = 0;
  virtual QCoro::Task<void> microphone(bool on) = 0;
  virtual QCoro::Task<void> microphoneGain(double gain) = 0;
  // Closes the microphone at once.
  virtual void silence() = 0;
  virtual QCoro::Task<void> setCameraEffects(CameraEffectOptions effects) = 0;
  // `frontCamera` none: the chosen video device.
  virtual QCoro::Task<void> camera(bool on, std::optional<bool> frontCamera = std::nullopt) = 0;
  virtual QCoro::Task<void> switchCamera() = 0;
  // Fails with ScreenCaptureRefused when the server side cannot capture it.
  virtual QCoro::Task<void> share(bool on, ShareOptions options) = 0;
  // Whether the room carries a screen share of ours.
  virtual bool sharing() const = 0;
  // The statistics reports of every track sent and received ("type", "id"
  // and the counters); none without a room or when it changed meanwhile.
  virtual QCoro::Task<std::optional<std::vector<Json>>> statistics() = 0;
  virtual QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) = 0;
  virtual QCoro::Task<void> deafen(bool on) = 0;
  virtual QCoro::Task<void> volume(QString userId, double volume) = 0;
  virtual QCoro::Task<void> streamVolume(QString streamId, double volume) = 0;
};

class CallEscalation {
 public:
  static constexpr qint64 kRetryMs = 5'000;

  // The user's side of the call as it is when the switch reads it.
  struct LocalMedia {
    bool muted = false;
    bool deafened = false;
    bool cameraOn = false;
    bool screenSharing = false;
    ShareOptions share;
    CameraEffectOptions cameraEffects;
    Json options = Json::object();
    std::vector<std::pair<QString, double>> volumes;
    std::vector<std::pair<QString, double>> streamVolumes;
  };

  struct Hooks {
    std::function<bool()> open;
    std::function<qint64()> generation;
    // The call map's "mode".
    std::function<QString()> mode;
    // The call map becomes its old entries overlaid by `entries`, with mode
    // "sfu".
    std::function<void(Json entries)> moveCall;
    // POSTs the session's "escalate" or "sfu-token" without a body.
    std::function<QCoro::Task<Json>(QString action)> post;
    // The statistics of the peers, posted before they go.
    std::function<QCoro::Task<void>()> report;
    // Every peer goes (no report of its own) and every local stream is
    // released.
    std::function<QCoro::Task<void>()> removePeers;
    std::function<QCoro::Task<void>()> releaseStreams;
    std::function<CallMediaServer*()> sfu;
    std::function<LocalMedia()> local;
    std::function<void(Json limits)> setLimits;
    // The media server takes no video: camera and share are off.
    std::function<void()> videoRefused;
    // The media server refused the screen: the share stopped by itself.
    std::function<void()> shareStopped;
    // The call runs on the media server now.
    std::function<void()> switched;
    // A switch tried again in the background failed.
    std::function<void(QString text)> failed;
  };

  CallEscalation(Clock& clock, Hooks hooks);
  ~CallEscalation();
  CallEscalation(const CallEscalation&) = delete;
  CallEscalation& operator=(const CallEscalation&) = delete;

  // Asks the service to move the session, then switches. Nothing while
  // closed, switching or already on the media server.
  QCoro::Task<void> escalate();
  // Switches once; callers during a switch share it.
  QCoro::Task<void> switchToSfu();
  // The session closed: no retry fires any more.
  void stop() { retry_.cancel(); }

  bool switching() const { return state_->switching; }
  bool retryPending() const { return retry_.active(); }

 private:
  struct State {
    Hooks hooks;
    bool switching = false;
    bool alive = true;
    // The generation whose switch ran to its end: a room joined by a switch
    // that failed later is not yet the call's.
    std::optional<qint64> settled;
  };
  static QCoro::Task<void> runSwitch(std::shared_ptr<State> state);
  void armRetry();
  QCoro::Task<void> retried();

  std::shared_ptr<State> state_;
  SharedTask<void> flight_;
  ScopedTimer retry_;
};

}  // namespace kivora
