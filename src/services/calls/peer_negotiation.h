#pragma once
// Perfect negotiation with one call peer: offers, answers and candidates of
// that peer run one after another on its own queue; when both sides offer at
// once the polite side (the smaller user id) rolls its offer back and
// answers, the impolite side ignores the colliding offer and the candidates
// that follow it. An offer asked for during an unfinished negotiation goes
// out once the connection is stable again, as an ICE restart when any
// request in between asked for one.
#include <QString>
#include <functional>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/serial_chain.h"
#include "model/json.h"
#include "services/calls/call_connection.h"
#include "services/calls/media_sources.h"

namespace kivora {

struct PeerNegotiationLife;
class PeerNegotiation;

// What the negotiation asks of the engine that owns the peer.
struct NegotiationHooks {
  // The engine is open, this peer is the one it holds for its user and the
  // session is still peer to peer; every step stops when this turns false.
  std::function<bool()> current;
  // Posts one signal ("offer", "answer" or "ice") to the peer with its
  // fields; the engine adds the sources line to an SDP.
  std::function<QCoro::Task<void>(QString type, Json fields)> signal;
  // Tunes the peer's senders before a description goes out.
  std::function<QCoro::Task<void>()> tuneSenders;
  // Whether the engine may send video now (the counter-offer needs it).
  std::function<bool()> videoAllowed;
};

class PeerNegotiation {
 public:
  PeerNegotiation(QString selfId, QString peerId, CallConnection& connection, NegotiationHooks hooks);
  ~PeerNegotiation();
  PeerNegotiation(const PeerNegotiation&) = delete;
  PeerNegotiation& operator=(const PeerNegotiation&) = delete;

  // Queues `task` on the peer: it runs after every task queued before it,
  // whatever their outcome, and the caller sees its own outcome.
  QCoro::Task<void> serial(std::function<QCoro::Task<void>()> task);
  // An "offer", "answer" or "ice" signal of the peer, queued.
  QCoro::Task<void> receive(Json signal);
  // Sends an offer now, or marks one pending while a negotiation runs. Not
  // queued: callers run it on the queue.
  QCoro::Task<void> offer(bool restart = false);
  // The connection's signalling state changed: a pending offer is queued
  // once it is stable.
  void signalingStateChanged();
  // The peer left the mesh: every step still queued or waiting stops.
  void stop();

  bool stable() const;
  bool ignoringOffer() const { return ignoreOffer_; }
  bool remoteDescribed() const { return remoteDescribed_; }
  bool negotiationPending() const { return negotiationPending_; }
  bool restartPending() const { return restartPending_; }
  bool counterOffered() const { return counterOffered_; }
  int pendingCandidates() const { return static_cast<int>(pendingCandidates_.size()); }
  const PeerMediaSources& sources() const { return sources_; }
  PeerMediaSources& sources() { return sources_; }

 private:
  QCoro::Task<void> handle(Json signal);
  // Sets our offer or answer as the local description, tunes the senders
  // and sends it; stops quietly once the peer is gone.
  QCoro::Task<void> describeAndSend(QString type, QString sdp);
  // Whether a step of `life`'s negotiation may go on; safe to ask after the
  // negotiation is gone.
  static bool going(const std::shared_ptr<PeerNegotiationLife>& life);

  QString selfId_;
  QString peerId_;
  CallConnection* connection_;
  NegotiationHooks hooks_;
  SerialChain queue_;
  PeerMediaSources sources_;
  bool ignoreOffer_ = false;
  bool remoteDescribed_ = false;
  bool negotiationPending_ = false;
  bool restartPending_ = false;
  bool counterOffered_ = false;
  std::vector<IceCandidate> pendingCandidates_;
  std::shared_ptr<PeerNegotiationLife> life_;
};

}  // namespace kivora
