/*
 * Accepts connections from later starts, cuts their bytes into messages, passes each message to
 * its handler and writes back one byte for accepted or refused. Each socket has an entry in
 * connections_ with its own reader and idle timer, and that map decides whether a socket is still
 * served. Handlers run in the middle of the read loop and may close the server, so the map is
 * checked again after each one.
 */
#include "platform/linux/instance_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/instance_message.h"

namespace kivora {

namespace {

// The kernel recorded these credentials when the peer connected, so the peer cannot choose them in
// its messages.
bool peerIsThisUser(QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  const auto fd = socket->socketDescriptor();
  if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

}  // namespace

// Held by shared_ptr so that readFrom() can keep the reader and timer alive while a handler
// removes the entry from the map.
struct InstanceServer::Connection {
  InstanceMessageReader reader;
  ScopedTimer idle;
};

InstanceServer::InstanceServer(Clock& clock, Handlers handlers, QObject* parent)
    : QObject(parent), clock_(clock), handlers_(std::move(handlers)) {}

InstanceServer::~InstanceServer() { close(); }

bool InstanceServer::listen(const QString& socketPath) {
  close();
  // A leftover socket file would make listen() fail with the address in use.
  QLocalServer::removeServer(socketPath);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(kMaxConnections);
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
  if (!server_->listen(socketPath)) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  return true;
}

void InstanceServer::close() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  // The sockets are copied out and the map emptied first, so anything that runs during the
  // teardown already finds no connection to serve.
  const auto sockets = connections_.keys();
  connections_.clear();
  for (QLocalSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

bool InstanceServer::isListening() const { return server_ && server_->isListening(); }

void InstanceServer::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) return;
    // Refused sockets get no answer byte; the later start sees the connection end.
    if (connections_.size() >= kMaxConnections || !peerIsThisUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->idle.setClock(clock_);
    connections_.insert(socket, connection);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connection->idle.start(kIdleLimitMs, [this, socket] { drop(socket); });
    // Bytes that came in before readyRead was connected would otherwise wait for a signal that may
    // not come again.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void InstanceServer::readFrom(QLocalSocket* socket) {
  for (;;) {
    // Looked up on every turn, since the handler or a drop in the previous turn may have removed
    // the socket.
    auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    std::shared_ptr<Connection> connection = it.value();
    // Reads no more than the reader asks for, so a peer cannot make it buffer beyond the current
    // need.
    const qsizetype wanted = connection->reader.bytesWanted();
    if (wanted > 0 && socket->bytesAvailable() > 0) connection->reader.append(socket->read(wanted));
    InstanceMessage message;
    const auto status = connection->reader.next(message);
    if (status == InstanceMessageReader::Status::NeedMore) {
      if (socket->bytesAvailable() > 0) continue;
      return;
    }
    // The start of the next frame cannot be found after a malformed one, so the connection ends
    // after the refusal.
    if (status == InstanceMessageReader::Status::Malformed) {
      socket->write(QByteArray(1, instance::kRefused));
      socket->flush();
      drop(socket);
      return;
    }
    bool accepted = false;
    switch (message.kind) {
      case InstanceMessage::Kind::Link:
        accepted = handlers_.link && handlers_.link(message.link);
        break;
      case InstanceMessage::Kind::Activate:
        accepted = handlers_.activate && handlers_.activate();
        break;
      case InstanceMessage::Kind::CloseForUpdate:
        accepted = handlers_.closeForUpdate && handlers_.closeForUpdate();
        break;
      case InstanceMessage::Kind::Activation:
        accepted = handlers_.activation && handlers_.activation(message.activation);
        break;
      // No handler is called for these; they are answered with a refusal, but the connection stays
      // open for the next message.
      case InstanceMessage::Kind::RefusedLink:
      case InstanceMessage::Kind::RefusedActivation:
        break;
    }
    // A handler may have closed the server (the instance began shutting down).
    if (!connections_.contains(socket)) return;
    socket->write(QByteArray(1, accepted ? instance::kAccepted : instance::kRefused));
    socket->flush();
    // The limit starts afresh only after an answered message, so bytes trickling in without
    // completing a frame do not extend it.
    connection->idle.start(kIdleLimitMs, [this, socket] { drop(socket); });
  }
}

void InstanceServer::drop(QLocalSocket* socket) {
  // The idle timer and the disconnected signal can both lead here; only the first call finds the
  // entry.
  if (!connections_.remove(socket)) return;
  socket->disconnect(this);
  socket->disconnectFromServer();
  socket->deleteLater();
}

}  // namespace kivora
