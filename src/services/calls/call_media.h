#pragma once
// What the call engine needs of the platform's media: peer connections that
// tell their events, and local streams it captured. The webrtcbin engine in
// the media module answers it; tests answer it with fakes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "platform/media/media_engines.h"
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
  // The ids of its video tracks (a camera's or a screen's).
  virtual QStringList videoTrackIds() const { return {}; }
  // The native gain 0..2 of its audio after the processing.
  virtual void setGain(double /*gain*/) {}
};

// The two fixed video sections of every call connection.
enum class CallVideoSlot { Camera, Screen };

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
    // A binary message on it (a screen preview).
    std::function<void(QByteArray)> channelData;
    // The capture of one of our tracks on this connection failed after it
    // opened (a camera unplugged, a sound source gone): its section sends
    // nothing more; the connection goes on.
    std::function<void(QString trackId)> captureEnded;
  };
  // Replaces the listeners; empty events detach them.
  virtual void listen(Events events) = 0;
  // {"iceServers", "iceTransportPolicy", "sdpSemantics"}.
  virtual void setConfiguration(Json configuration) = 0;
  // The ids of the remote audio tracks, as the remote description names
  // them, in section order.
  virtual QStringList remoteAudioTracks() const { return {}; }
  // The ids of the remote video tracks the peer sends, as its description
  // names them, in section order.
  virtual QStringList remoteVideoTracks() const { return {}; }
  // The volume 0..2 a remote audio track plays at.
  virtual void setRemoteTrackVolume(const QString& /*trackId*/, double /*volume*/) {}
  // Sends a text on the "kivora" data channel; false while it is not open.
  virtual bool sendChannelText(const QString& /*text*/) { return false; }
  // The connection's statistics reports (none from a link that keeps none).
  virtual QCoro::Task<std::vector<Json>> statistics() { co_return std::vector<Json>{}; }
  // Sends binary data on the "kivora" data channel; false while it is not
  // open.
  virtual bool sendChannelData(const QByteArray& /*data*/) { return false; }
  // Puts a local stream's video on the slot's section, or takes it off
  // (none): the section keeps its m-line and says so from the next offer.
  virtual void setVideoStream(CallVideoSlot /*slot*/, CallLocalStream* /*stream*/) {}
  // Puts another microphone stream on the first audio section: its capture
  // is swapped in, the m-line, its valve and its encoder stay, and the next
  // description names the new stream's track.
  virtual void setMicrophoneStream(CallLocalStream* /*stream*/) {}
  // One frame of a sent video track as a PNG that fits width x height; none
  // before a frame has passed.
  virtual std::optional<QByteArray> videoSnapshot(const QString& /*trackId*/, int /*width*/, int /*height*/) {
    return std::nullopt;
  }
  // A view's frames of a video track on this connection: one of ours it
  // sends, or one the peer sends, by the id the descriptions name it; none
  // when the connection has no such track (yet).
  virtual std::unique_ptr<VideoFrameTap> tapVideo(const QString& /*trackId*/) { return nullptr; }
  // The connection's senders, in the order of their sections; a video
  // section without a stream has none.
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
  // Captures with user-media constraints ({"audio", "video"}): the
  // microphone, or the camera when "video" is a map.
  virtual QCoro::Task<std::unique_ptr<CallLocalStream>> capture(Json constraints) = 0;
  // Captures a screen or window with display-media constraints ({"video":
  // {"deviceId": {"exact": source id}, "mandatory": {"frameRate"}}, "audio"}).
  virtual QCoro::Task<std::unique_ptr<CallLocalStream>> captureDisplay(Json /*constraints*/) {
    throw std::runtime_error("Screen capture unavailable");
    co_return std::unique_ptr<CallLocalStream>();
  }
  // Moves a camera stream's capture to the next camera, on every section
  // that sends it; its track stays. False when there is no other camera.
  virtual bool switchCamera(CallLocalStream* /*camera*/) { return false; }
};

}  // namespace kivora
