/*
 * Routes the signals of one session to a negotiation per remote user and posts what those
 * negotiations send. handleSignal() filters a signal, gets the peer from peerFor() and passes the
 * signal on; the negotiation's own signals leave through signal(). open() comes first and start()
 * second, with signals queued in between. After awaits, the shared `alive` flag tells whether the
 * mesh still exists, and generation_ whether the session is still the same. Peers that go are
 * moved to retired_ rather than freed, because suspended steps may still use them.
 */
#include "services/calls/call_mesh.h"

#include <stdexcept>
#include <utility>

#include "services/calls/media_sources.h"

namespace kivora {

namespace {

// Gives the signal hook a task to return when the mesh is gone, without touching any member.
QCoro::Task<void> noMeshStep() { co_return; }

}  // namespace

CallMesh::CallMesh(Hooks hooks) : hooks_(std::move(hooks)), alive_(std::make_shared<bool>(true)) {}

CallMesh::~CallMesh() {
  *alive_ = false;
  close();
}

void CallMesh::open(QString sessionId, QString selfId, std::optional<QString> ownership) {
  close();
  sessionId_ = std::move(sessionId);
  selfId_ = std::move(selfId);
  ownership_ = std::move(ownership);
  closed_ = false;
}

QCoro::Task<void> CallMesh::start() {
  std::shared_ptr<bool> alive = alive_;
  if (closed_ || started_) co_return;
  // Set before the replay, or handleSignal() would put each signal back into the queue. The
  // exchange gives the loop a list of its own, which close() cannot clear under it.
  started_ = true;
  const qint64 generation = generation_;
  std::vector<Json> waiting = std::exchange(queued_, {});
  for (Json& signal : waiting) {
    try {
      QCoro::Task<void> handling = handleSignal(std::move(signal));
      co_await std::move(handling);
    } catch (...) {
      // One signal that cannot be handled does not keep the others back.
    }
    if (!*alive || closed_ || generation_ != generation) co_return;
  }
}

void CallMesh::close() {
  const bool wasOpen = !closed_;
  closed_ = true;
  started_ = false;
  // Only an open session advances the number. From 0, open() leaves 0, close() makes it 1 and the
  // next open() keeps 1, so an await begun in the first session sees 0 against 1 and stops.
  if (wasOpen) ++generation_;
  for (auto& [id, peer] : peers_) {
    peer->negotiation->stop();
    retired_.push_back(std::move(peer));
  }
  peers_.clear();
  order_.clear();
  ownerships_.clear();
  queued_.clear();
}

CallMesh::Peer* CallMesh::held(const QString& userId) const {
  const auto found = peers_.find(userId);
  return found == peers_.end() ? nullptr : found->second.get();
}

const CallMesh::Peer* CallMesh::peer(const QString& userId) const { return held(userId); }

// Compares the pointer and not just the user, so a replaced peer is no longer current. As retired
// peers stay allocated, a new one cannot get an old one's address.
bool CallMesh::current(const QString& userId, const Peer* peer) const { return !closed_ && this->peer(userId) == peer; }

void CallMesh::removePeer(const QString& userId) {
  const auto found = peers_.find(userId);
  if (found == peers_.end()) return;
  // Steps of the old peer still queued or waiting on its connection stop at
  // their next check; the peer is kept until then, out of the mesh.
  found->second->negotiation->stop();
  retired_.push_back(std::move(found->second));
  peers_.erase(found);
  order_.removeAll(userId);
}

QCoro::Task<CallMesh::Peer*> CallMesh::peerFor(QString userId) {
  std::shared_ptr<bool> alive = alive_;
  if (Peer* existing = held(userId)) co_return existing;
  if (closed_ || peers_.size() >= kMaxPeers) throw std::runtime_error("Call unavailable");
  const qint64 generation = generation_;
  QCoro::Task<std::unique_ptr<CallConnection>> connecting = hooks_.connect(userId);
  std::unique_ptr<CallConnection> connection = co_await std::move(connecting);
  // Throws rather than returning null, so callers can use the pointer they get without a check.
  if (!*alive || closed_ || generation_ != generation) throw std::runtime_error("Call ended");
  // Another signal of the user made its peer meanwhile: that one stays.
  if (Peer* existing = held(userId)) co_return existing;
  // Checked again because other users may have connected during the await. With two peers held,
  // two new users both pass the first check; the first to finish makes three and the second fails
  // here.
  if (peers_.size() >= kMaxPeers) throw std::runtime_error("Call unavailable");

  auto made = std::make_unique<Peer>();
  Peer* peer = made.get();
  peer->id = userId;
  peer->connection = std::move(connection);
  NegotiationHooks hooks;
  hooks.current = [this, alive, userId, peer, generation] {
    return *alive && generation_ == generation && current(userId, peer);
  };
  hooks.signal = [this, alive, userId](QString type, Json fields) -> QCoro::Task<void> {
    if (!*alive) return noMeshStep();
    return signal(userId, std::move(type), std::move(fields));
  };
  hooks.videoAllowed = hooks_.videoAllowed;
  peer->negotiation = std::make_unique<PeerNegotiation>(selfId_, userId, *peer->connection, std::move(hooks));
  // The peer enters the map only with its negotiation in place, since close() and removePeer()
  // call stop() on it unchecked.
  peers_.emplace(userId, std::move(made));
  order_ << userId;
  co_return peer;
}

QCoro::Task<void> CallMesh::signal(QString to, QString type, Json fields) {
  if (closed_) co_return;
  Json body = Json::object();
  body["to"] = to.toStdString();
  body["type"] = type.toStdString();
  if (ownership_) body["media_ownership_id"] = ownership_->toStdString();
  if (type == QLatin1String("offer") || type == QLatin1String("answer")) {
    // The sources are read as each description is sent, so it announces those of that moment. Of
    // an offer's or answer's fields only "sdp" is passed on.
    const Json sources = hooks_.sources ? hooks_.sources() : Json::object();
    body["sdp"] = media_sources::sdpWithSources(stringAt(fields, "sdp"), sources).toStdString();
  } else {
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (!it.value().is_null()) body[it.key()] = it.value();
  }
  QCoro::Task<void> posting = hooks_.post(std::move(body));
  co_await std::move(posting);
}

QCoro::Task<void> CallMesh::handleSignal(Json signal) {
  std::shared_ptr<bool> alive = alive_;
  // The session is checked before queueing, so signals of another call never wait. The other
  // filters run when the queue is replayed.
  if (closed_ || stringAt(signal, "call_id") != sessionId_) co_return;
  if (!started_) {
    queued_.push_back(std::move(signal));
    co_return;
  }
  const QString from = stringAt(signal, "from");
  if (from.isEmpty() || from == selfId_) co_return;
  const QString type = stringAt(signal, "type");
  const bool known = type == QLatin1String("offer") || type == QLatin1String("answer") ||
                     type == QLatin1String("ice") || type == QLatin1String("restart") || type == QLatin1String("bye");
  if (!known) co_return;
  const QString ownership = stringAt(signal, "media_ownership_id");
  // A late signal of a device the user left.
  if (ownerships_.stale(from, ownership)) co_return;

  QCoro::Task<Peer*> finding = peerFor(from);
  Peer* peer = co_await std::move(finding);
  // `alive` is enough here, as peerFor() throws when the session ended while it was connecting.
  if (!*alive) co_return;
  if (!ownership.isEmpty()) {
    if (ownerships_.replacesPeer(from, peer->ownership, ownership)) {
      // The old peer must go first: peerFor() would otherwise hand it back, and it would still
      // count towards kMaxPeers.
      removePeer(from);
      QCoro::Task<Peer*> fresh = peerFor(from);
      peer = co_await std::move(fresh);
      if (!*alive) co_return;
    }
    peer->ownership = ownership;
  }
  if (type == QLatin1String("bye")) {
    removePeer(from);
    co_return;
  }
  if (type == QLatin1String("restart")) {
    // The raw pointer stays usable if the peer is removed while the step waits, because removal
    // only retires it.
    PeerNegotiation* negotiation = peer->negotiation.get();
    std::function<QCoro::Task<void>()> restart = [negotiation] { return negotiation->offer(true); };
    QCoro::Task<void> restarting = negotiation->serial(std::move(restart));
    co_await std::move(restarting);
    co_return;
  }
  QCoro::Task<void> receiving = peer->negotiation->receive(std::move(signal));
  co_await std::move(receiving);
}

QCoro::Task<void> CallMesh::joined(QStringList peerIds) {
  std::shared_ptr<bool> alive = alive_;
  if (closed_) co_return;
  QStringList others;
  for (const QString& id : peerIds)
    if (id != selfId_ && !id.isEmpty() && !others.contains(id)) others << id;
  // The limit applies after filtering, so our own id, empty ids and repeats take no place: with
  // "me" as ourselves, [me, a, a, b, c, d] becomes [a, b, c].
  others = others.mid(0, kMaxPeers);
  const qint64 generation = generation_;
  for (const QString& id : others) {
    // Users are taken one at a time, and unlike in start() an error ends the loop and reaches the
    // caller.
    QCoro::Task<Peer*> finding = peerFor(id);
    Peer* peer = co_await std::move(finding);
    if (!*alive || closed_ || generation_ != generation) co_return;
    PeerNegotiation* negotiation = peer->negotiation.get();
    std::function<QCoro::Task<void>()> offering = [negotiation] { return negotiation->offer(false); };
    QCoro::Task<void> offered = negotiation->serial(std::move(offering));
    co_await std::move(offered);
    if (!*alive || closed_ || generation_ != generation) co_return;
  }
}

void CallMesh::peerTransferred(QString userId, QString from, QString to) {
  if (closed_) return;
  const Peer* existing = peer(userId);
  const CallOwnerships::Transfer decision =
      ownerships_.transferred(userId, from, to, existing != nullptr, existing ? existing->ownership : std::nullopt);
  // No new peer is made here; that happens in handleSignal() when the new device's first signal
  // arrives. `existing` must not be taken for the current peer after this.
  if (decision == CallOwnerships::Transfer::RemovePeer) removePeer(userId);
}

}  // namespace kivora
