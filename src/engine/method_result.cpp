/*
 * Turns a handler's outcome into the bytes of a reply. The envelope is complete before the reply
 * is used, so a codec failure can still be replaced by an error envelope.
 */
#include "engine/method_result.h"

#include "engine/standard_method_codec.h"

namespace kivora {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

void MethodResult::success(const EncodableValue& result) {
  QByteArray envelope;
  try {
    envelope = StandardMethodCodec::encodeSuccessEnvelope(result);
  } catch (const CodecError& e) {
    envelope = StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QString::fromUtf8(e.what()));
  }
  reply_(std::move(envelope));
}

void MethodResult::error(const QString& code, const std::optional<QString>& message, const EncodableValue& details) {
  QByteArray envelope;
  try {
    envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, details);
  } catch (const CodecError& e) {
    // The caller's code is kept, but the details are dropped and the message gives way to the
    // codec's reason.
    envelope = StandardMethodCodec::encodeErrorEnvelope(code, QString::fromUtf8(e.what()));
  }
  reply_(std::move(envelope));
}

void MethodResult::notImplemented() { reply_(QByteArray()); }

}  // namespace kivora
