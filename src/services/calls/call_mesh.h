#pragma once
// The signalling side of a peer-to-peer call: a mesh of at most three remote
// users, each with its own connection and negotiation, reached through the
// service's signals. Signals that come before the session started wait and
// are replayed in order; signals of another session, of the local user or
// of a device the remote user left are dropped; the first signal of a new
// device replaces the peer of the old one.
#include <map>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "services/calls/call_connection.h"
#include "services/calls/call_ownerships.h"
#include "services/calls/peer_negotiation.h"

namespace kivora {

class CallMesh {
 public:
  static constexpr int kMaxPeers = 3;

  struct Hooks {
    // A new peer connection for the remote user.
    std::function<QCoro::Task<std::unique_ptr<CallConnection>>(QString userId)> connect;
    // POSTs one signal body to the session's "signal" path.
    std::function<QCoro::Task<void>(Json body)> post;
    // The local media sources announced with every description sent.
    std::function<Json()> sources;
    std::function<bool()> videoAllowed;
  };

  struct Peer {
    QString id;
    std::optional<QString> ownership;
    std::unique_ptr<CallConnection> connection;
    std::unique_ptr<PeerNegotiation> negotiation;
  };

  explicit CallMesh(Hooks hooks);
  ~CallMesh();
  CallMesh(const CallMesh&) = delete;
  CallMesh& operator=(const CallMesh&) = delete;

  // A session opens: signals for `sessionId` are taken from now on (queued
  // until start()).
  void open(QString sessionId, QString selfId, std::optional<QString> ownership);
  // Set-up finished: the queued signals are handled in arrival order.
  QCoro::Task<void> start();
  // Ends the session: every peer goes, the ownership records are emptied.
  void close();

  QCoro::Task<void> handleSignal(Json signal);
  // Offers to the users who were in the session before us, at most three,
  // never to ourselves.
  QCoro::Task<void> joined(QStringList peerIds);
  // A remote user moved its media to another device.
  void peerTransferred(QString userId, QString from, QString to);
  // The user left the session: its peer goes (steps still queued on it stop).
  void remove(const QString& userId) { removePeer(userId); }

  bool opened() const { return !closed_; }
  bool started() const { return started_; }
  QStringList peerIds() const { return order_; }
  const Peer* peer(const QString& userId) const;
  const CallOwnerships& ownerships() const { return ownerships_; }
  int queuedSignals() const { return static_cast<int>(queued_.size()); }

 private:
  QCoro::Task<Peer*> peerFor(QString userId);
  Peer* held(const QString& userId) const;
  void removePeer(const QString& userId);
  bool current(const QString& userId, const Peer* peer) const;
  QCoro::Task<void> signal(QString to, QString type, Json fields);

  Hooks hooks_;
  QString sessionId_;
  QString selfId_;
  std::optional<QString> ownership_;
  bool closed_ = true;
  bool started_ = false;
  qint64 generation_ = 0;
  std::vector<Json> queued_;
  std::map<QString, std::unique_ptr<Peer>> peers_;
  QStringList order_;
  // Peers that left the mesh, kept while steps queued on them may still run.
  std::vector<std::unique_ptr<Peer>> retired_;
  CallOwnerships ownerships_;
  std::shared_ptr<bool> alive_;
};

}  // namespace kivora
