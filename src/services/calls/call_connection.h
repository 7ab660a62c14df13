#pragma once
// What the negotiation of a call peer needs of its peer connection. The
// engine's connection on webrtcbin answers it; tests answer it with a fake.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

struct IceCandidate {
  QString candidate;
  std::optional<QString> sdpMid;
  std::optional<int> sdpMLineIndex;
};

class CallConnection {
 public:
  virtual ~CallConnection() = default;
  // "stable", "have-local-offer", "have-remote-offer" ...; empty while the
  // connection does not know yet.
  virtual QString signalingState() const = 0;
  virtual QCoro::Task<QString> createOffer(bool iceRestart) = 0;
  virtual QCoro::Task<QString> createAnswer() = 0;
  // Type "offer", "answer" or "rollback" (with an empty SDP).
  virtual QCoro::Task<void> setLocalDescription(QString type, QString sdp) = 0;
  virtual QCoro::Task<void> setRemoteDescription(QString type, QString sdp) = 0;
  virtual QCoro::Task<void> addIceCandidate(IceCandidate candidate) = 0;
  // A colliding offer of the peer that this side ignored (it is the
  // impolite one): the peer rolls it back, yet what it named stays its own.
  virtual void collidingOfferIgnored(const QString& /*sdp*/) {}
  // Whether the answer just taken refused something another offer can
  // bring back; asking clears it.
  virtual bool takeOfferWanted() { return false; }
};

}  // namespace kivora
