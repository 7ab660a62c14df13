#include "engine/binary_messenger.h"

#include <QDebug>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace kivora {

struct BinaryReply::State {
  QString channel;
  QPointer<BinaryMessenger> sender;
  BinaryMessenger::ReplyHandler onReply;
  bool answered = false;

  void answer(QByteArray reply) {
    answered = true;
    if (!onReply || !sender) return;
    QMetaObject::invokeMethod(
        sender.data(), [onReply = std::move(onReply), reply = std::move(reply)] { onReply(reply); },
        Qt::QueuedConnection);
  }

  ~State() {
    if (!answered) answer(QByteArray());
  }
};

BinaryReply::BinaryReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

void BinaryReply::operator()(QByteArray reply) const {
  if (state_->answered) {
    qWarning().noquote() << "Kivora: a second answer on channel" << state_->channel << "was dropped";
    return;
  }
  state_->answer(std::move(reply));
}

bool BinaryReply::answered() const { return state_->answered; }

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::link(BinaryMessenger& a, BinaryMessenger& b) {
  if (a.peer_ && a.peer_ != &b) a.peer_->peer_ = nullptr;
  if (b.peer_ && b.peer_ != &a) b.peer_->peer_ = nullptr;
  a.peer_ = &b;
  b.peer_ = &a;
}

void BinaryMessenger::setMessageHandler(const QString& channel, MessageHandler handler) {
  if (handler) {
    handlers_.insert(channel, handler);
  } else {
    handlers_.remove(channel);
  }
}

bool BinaryMessenger::hasMessageHandler(const QString& channel) const { return handlers_.contains(channel); }

void BinaryMessenger::send(const QString& channel, QByteArray message, ReplyHandler onReply) {
  auto state = std::make_shared<BinaryReply::State>();
  state->channel = channel;
  state->sender = this;
  state->onReply = std::move(onReply);
  BinaryReply reply(std::move(state));
  if (!peer_) {
    reply(QByteArray());
    return;
  }
  // When the peer is destroyed before delivery, Qt drops the queued call and
  // with it the last copy of `reply`, which then answers empty.
  QMetaObject::invokeMethod(
      peer_.data(),
      [receiver = peer_, channel, message = std::move(message), reply = std::move(reply)] {
        if (receiver) receiver->deliver(channel, message, reply);
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, const BinaryReply& reply) {
  auto it = handlers_.constFind(channel);
  if (it == handlers_.constEnd()) {
    reply(QByteArray());
    return;
  }
  // A copy, so that a handler may replace or clear itself while it runs.
  MessageHandler handler = *it;
  try {
    handler(message, reply);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Kivora: message handler on channel" << channel << "failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << "Kivora: message handler on channel" << channel << "failed";
  }
}

namespace {

struct ReplyWait {
  std::optional<QByteArray> reply;
  std::coroutine_handle<> waiter;
};

// Trivially destructible on purpose: GCC 12 may destroy an awaiter temporary
// twice, which a shared_ptr member turns into a use after free. The frame of
// request() owns the wait state.
struct ReplyAwaiter {
  ReplyWait* wait;
  bool await_ready() const noexcept { return wait->reply.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
  // Resumed only once the reply is in.
  QByteArray await_resume() { return std::move(wait->reply).value_or(QByteArray()); }
};

}  // namespace

QCoro::Task<QByteArray> BinaryMessenger::request(QString channel, QByteArray message) {
  auto wait = std::make_shared<ReplyWait>();
  send(channel, std::move(message), [wait](QByteArray reply) {
    wait->reply = std::move(reply);
    if (auto waiter = std::exchange(wait->waiter, {})) waiter.resume();
  });
  QByteArray reply = co_await ReplyAwaiter{wait.get()};
  co_return reply;
}

}  // namespace kivora
