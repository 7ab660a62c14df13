#pragma once
// The running instance's end of the instance socket: accepts the messages of
// later starts (links, activation, close for update) and answers each one.
//
// Only processes of this user reach the socket (it lives in the private
// instance folder, is created for this user only, and every peer's
// credentials are checked); even so, everything a peer sends is checked as
// outside input: bounded frames, a bounded number of connections, and a
// connection that stays silent is closed.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "model/async/clock.h"
#include "platform/instance_message.h"

class QLocalServer;
class QLocalSocket;

namespace kivora {

class InstanceServer : public QObject {
  Q_OBJECT
 public:
  struct Handlers {
    // Each answers whether the running instance took the message.
    std::function<bool(const QString& link)> link;
    std::function<bool()> activate;
    std::function<bool()> closeForUpdate;
    // The later start's startup id or activation token, which comes before
    // the links or the activation it goes with.
    std::function<bool(const ActivationId& id)> activation;
  };

  static constexpr int kMaxConnections = 8;
  // A connection that sends no complete frame for this long is closed.
  static constexpr qint64 kIdleLimitMs = 2000;

  InstanceServer(Clock& clock, Handlers handlers, QObject* parent = nullptr);
  ~InstanceServer() override;

  // Listens at socketPath, replacing a socket file that a dead instance left
  // behind (call only while holding the instance lock). The socket file is
  // readable and writable by this user only.
  bool listen(const QString& socketPath);
  // Stops taking connections and removes the socket file; open connections
  // are closed.
  void close();
  bool isListening() const;
  int connectionCount() const { return static_cast<int>(connections_.size()); }

 private:
  struct Connection;
  void accept();
  void readFrom(QLocalSocket* socket);
  void drop(QLocalSocket* socket);

  Clock& clock_;
  Handlers handlers_;
  QLocalServer* server_ = nullptr;
  QHash<QLocalSocket*, std::shared_ptr<Connection>> connections_;
};

}  // namespace kivora
