#pragma once
// One end of the engine's message pipe. The runner and the application each
// hold one end (see MessengerLink); what one end sends on a channel reaches
// the handler that the other end registered under that channel's name, so
// both sides can serve calls on the same channel name.
//
// Everything runs on the thread of the event loop, and nothing is delivered
// re-entrantly: a message reaches the other end's handler on a later turn of
// the event loop, and its answer reaches the sender on a later turn again.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivora {

class BinaryMessenger;

// The answer to one incoming message; a cheap handle that may be copied and
// kept until the answer is known. Only the first call counts. An empty answer
// means "nobody handled it"; dropping every copy without answering sends the
// empty answer, so a sender is never left waiting by a handler that forgot it.
class BinaryReply {
 public:
  void operator()(QByteArray reply) const;
  bool answered() const;

 private:
  friend class BinaryMessenger;
  struct State;
  explicit BinaryReply(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

class BinaryMessenger : public QObject {
  Q_OBJECT
 public:
  using MessageHandler = std::function<void(QByteArray message, BinaryReply reply)>;
  using ReplyHandler = std::function<void(QByteArray reply)>;

  explicit BinaryMessenger(QObject* parent = nullptr);
  ~BinaryMessenger() override;

  // Makes a and b talk to each other, replacing their earlier peers. The link
  // ends when either is destroyed.
  static void link(BinaryMessenger& a, BinaryMessenger& b);

  // The end this one talks to; null when unlinked or when the other end is
  // gone, and then every message is answered empty.
  BinaryMessenger* peer() const { return peer_; }

  // Handles messages that the peer sends on `channel`; an empty handler
  // clears the channel. Takes effect for messages not yet delivered.
  void setMessageHandler(const QString& channel, MessageHandler handler);
  bool hasMessageHandler(const QString& channel) const;

  // Sends `message` to the peer's handler for `channel`. `onReply` receives
  // the answer (empty when no handler is set); it is never called once this
  // end is destroyed. Without `onReply` the answer is dropped.
  void send(const QString& channel, QByteArray message, ReplyHandler onReply = {});
  // The same as a task that ends with the answer. A task still waiting when
  // this end is destroyed never resumes.
  QCoro::Task<QByteArray> request(QString channel, QByteArray message);

 private:
  void deliver(const QString& channel, const QByteArray& message, const BinaryReply& reply);

  QPointer<BinaryMessenger> peer_;
  QHash<QString, MessageHandler> handlers_;
};

}  // namespace kivora
