/*
 * Carries method calls across a messenger in both directions. An outgoing call is encoded and
 * sent, and where a reply is awaited its envelope is decoded into a result or an exception. An
 * incoming call reaches a lambda stored under the channel's name, which runs either a coroutine
 * handler or one that answers through a MethodResult. Both paths answer through a BinaryReply,
 * where an empty byte array stands for "not implemented" and other failures become error
 * envelopes.
 */
#include "engine/method_channel.h"

#include "model/async/detach.h"

#include <QDebug>
#include <exception>

namespace kivora {

namespace {

// A free coroutine with its parameters by value, so its frame owns all it needs and the
// MethodChannel may be gone before the reply arrives.
QCoro::Task<EncodableValue> invoke(QPointer<BinaryMessenger> messenger, QString channel, QString method,
                                   EncodableValue arguments) {
  // The QPointer turns null when the messenger is destroyed, so this also covers a channel that
  // outlived its messenger.
  if (!messenger) throw MissingPluginException(method, channel);
  QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
  const QByteArray reply = co_await messenger->request(channel, std::move(message));
  // Tested before decoding, because an empty reply is the "no answer" signal and not an envelope.
  if (reply.isEmpty()) throw MissingPluginException(method, channel);
  co_return StandardMethodCodec::decodeEnvelope(reply);
}

// The outer try is needed because an exception thrown inside a catch block is not caught by the
// blocks beside it.
QByteArray errorEnvelope(std::exception_ptr failure) {
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const PlatformException& e) {
      return StandardMethodCodec::encodeErrorEnvelope(e);
    } catch (const std::exception& e) {
      return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QString::fromUtf8(e.what()));
    } catch (...) {
      return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QStringLiteral("unknown failure"));
    }
  } catch (const std::exception& e) {
    // The error's own details could not be encoded; the caller still learns
    // that the call failed, and why the details are missing.
    return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QString::fromUtf8(e.what()));
  }
}

// Parameters by value: the handler (and whatever its lambda captured) lives
// in this frame until the call is answered, even when the channel's handler
// is replaced or cleared meanwhile.
QCoro::Task<void> answer(MethodChannel::MethodCallHandler handler, QByteArray message, BinaryReply reply) {
  std::exception_ptr failure;
  try {
    MethodCall call = StandardMethodCodec::decodeMethodCall(message);
    EncodableValue result = co_await handler(std::move(call));
    // Encoding runs before the reply is called, so a result that cannot be encoded still reaches
    // the catch below and is answered as an error.
    reply(StandardMethodCodec::encodeSuccessEnvelope(result));
    co_return;
  } catch (const MissingPluginException&) {
    reply(QByteArray());
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  reply(errorEnvelope(failure));
}

void answerNow(const MethodChannel::MethodResultHandler& handler, const QByteArray& message, BinaryReply reply) {
  try {
    MethodCall call = StandardMethodCodec::decodeMethodCall(message);
    // The reply is copied, not moved, because the catch blocks still need it. They ask whether it
    // was answered, as the handler may have answered before it threw.
    handler(std::move(call), MethodResult(reply));
  } catch (const MissingPluginException&) {
    if (!reply.answered()) reply(QByteArray());
  } catch (...) {
    if (!reply.answered()) reply(errorEnvelope(std::current_exception()));
  }
}

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(QString method, EncodableValue arguments) const {
  return invoke(messenger_, name_, std::move(method), std::move(arguments));
}

void MethodChannel::invokeMethodWithoutReply(QString method, EncodableValue arguments) const {
  // Without a messenger the call is dropped before encoding, so arguments that cannot be encoded
  // raise no error here either.
  if (!messenger_) return;
  messenger_->send(name_, StandardMethodCodec::encodeMethodCall(MethodCall{std::move(method), std::move(arguments)}));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!messenger_) return;
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(name_, [handler = std::move(handler)](QByteArray message, BinaryReply reply) {
    // The handler is copied into the coroutine and stays in the lambda for the next call.
    detach(answer(handler, std::move(message), std::move(reply)), "method call handler");
  });
}

void MethodChannel::setMethodResultHandler(MethodResultHandler handler) const {
  if (!messenger_) return;
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(name_, [handler = std::move(handler)](QByteArray message, BinaryReply reply) {
    answerNow(handler, message, std::move(reply));
  });
}

}  // namespace kivora
