#pragma once
// What the call engine needs of the platform's media: peer connections that
// tell their events, and local streams it captured. The webrtcbin engine in
// the media module answers it; tests answer it with fakes.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "services/calls/call_connection.h"

namespace kivora {

// A local stream the engine captured.
class CallLocalStream {
 public:
  virtual ~CallLocalStream() = default;
  // The ids of its audio tracks, as the sent SDP's msid lines name them.
  virtual QStringList audioTrackIds() const = 0;
  // Enables or disables its audio tracks.
  virtual void setAudioEnabled(bool enabled) = 0;
  // Stops its tracks; nothing is captured afterwards.
  virtual void stop() = 0;
};

// The encoding parameters of one sender (the standard's RTCRtpSender
// parameters, one encoding).
struct CallSenderParameters {
  bool active = true;
  // Bits per second; 0: the track's own.
  int maxBitrate = 0;
  double scaleResolutionDownBy = 1.0;
  std::optional<int> maxFramerate;
  bool operator==(const CallSenderParameters&) const = default;
};

// One sender of a connection: its track and what it sends.
struct CallSender {
  // The track's id as our descriptions name it ("" when none does).
  QString trackId;
  // "audio" or "video".
  QString kind;
  CallSenderParameters parameters;
};

// A peer connection with the events the engine follows.
class CallLink : public CallConnection {
 public:
  struct Events {
    // A local ICE candidate to signal to the peer.
    std::function<void(IceCandidate)> candidate;
    // "new", "checking", "connected", "completed", "failed", "disconnected"
    // or "closed".
    std::function<void(QString)> iceState;
    std::function<void()> signalingStateChanged;
    // A remote track started playing (its id is among remoteAudioTracks()).
    std::function<void()> remoteTrack;
    // The "kivora" data channel opened, and a text message on it.
    std::function<void()> channelOpen;
    std::function<void(QString)> channelText;
  };
  // Replaces the listeners; empty events detach them.
  virtual void listen(Events events) = 0;
  // {"iceServers", "iceTransportPolicy", "sdpSemantics"}.
  virtual void setConfiguration(Json configuration) = 0;
  // The ids of the remote audio tracks, as the remote description names
  // them, in section order.
  virtual QStringList remoteAudioTracks() const { return {}; }
  // The volume 0..2 a remote audio track plays at.
  virtual void setRemoteTrackVolume(const QString& /*trackId*/, double /*volume*/) {}
  // Sends a text on the "kivora" data channel; false while it is not open.
  virtual bool sendChannelText(const QString& /*text*/) { return false; }
  // The connection's statistics reports (none from a link that keeps none).
  virtual QCoro::Task<std::vector<Json>> statistics() { co_return std::vector<Json>{}; }
  // The connection's senders, in the order of their sections.
  virtual std::vector<CallSender> senders() const { return {}; }
  // Applies parameters to the sender at `index` of senders(); false when
  // nothing changed (or there is no such sender).
  virtual bool setSenderParameters(int /*index*/, const CallSenderParameters& /*parameters*/) { return false; }
};

class CallMediaEngine {
 public:
  virtual ~CallMediaEngine() = default;
  // A connection with the configuration, sending the microphone's audio
  // when one is given, with its fixed receiving sections.
  virtual QCoro::Task<std::unique_ptr<CallLink>> connect(Json configuration, CallLocalStream* microphone,
                                                         bool videoAllowed) = 0;
  // Captures with user-media constraints ({"audio", "video"}).
  virtual QCoro::Task<std::unique_ptr<CallLocalStream>> capture(Json constraints) = 0;
};

}  // namespace kivora
