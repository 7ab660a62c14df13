#pragma once
// The engine's standard method codec over the standard message codec: a call
// is the method name followed by its argument; an answer is an envelope, byte
// 0 and the result, or byte 1 and an error.
#include "engine/encodable_value.h"
#include "engine/platform_exception.h"
#include "engine/standard_message_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kivora {

struct MethodCall {
  QString method;
  EncodableValue arguments;
};

class StandardMethodCodec {
 public:
  // Encoding throws CodecError only for a value the codec refuses (nesting).
  static QByteArray encodeMethodCall(const MethodCall& call);
  // Throws CodecError unless the bytes are a string, one value, and nothing more.
  static MethodCall decodeMethodCall(QByteArrayView bytes);

  static QByteArray encodeSuccessEnvelope(const EncodableValue& result);
  static QByteArray encodeErrorEnvelope(const QString& code, const std::optional<QString>& message = std::nullopt,
                                        const EncodableValue& details = {},
                                        const std::optional<QString>& stacktrace = std::nullopt);
  static QByteArray encodeErrorEnvelope(const PlatformException& error);

  // The result of a success envelope. Throws PlatformException for an error
  // envelope and CodecError for anything else (an empty reply included:
  // callers that treat it as "nobody answered" check for it first).
  static EncodableValue decodeEnvelope(QByteArrayView bytes);
};

}  // namespace kivora
