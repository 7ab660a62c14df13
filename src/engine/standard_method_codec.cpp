/*
 * Turns method calls and their replies into bytes and back, one field after another. Writers
 * append to one buffer and readers share one position that each read moves on. The fields carry no
 * names or count, so the reading order must match the writing order, and a decoder accepts a
 * message only if the position ends exactly at its size. A well-formed error reply leaves as a
 * PlatformException, a malformed message as a CodecError.
 */
#include "engine/standard_method_codec.h"

#include <string>

namespace kivora {

namespace {

constexpr char kSuccess = 0;
constexpr char kError = 1;

// Being noreturn, this lets callers use a pointer right after its null check, and lets
// readOptionalText end without a return.
[[noreturn]] void malformed(const std::string& what, qsizetype at) {
  throw CodecError("malformed " + what + " at byte " + std::to_string(at), at);
}

EncodableValue optionalText(const std::optional<QString>& text) {
  return text ? EncodableValue(*text) : EncodableValue();
}

// Null or a string, as the error envelope's message and stack trace are.
std::optional<QString> readOptionalText(QByteArrayView bytes, qsizetype& position, const char* what) {
  // Kept because readValue moves position past the value, while the error should point at where
  // the value began.
  const qsizetype start = position;
  EncodableValue value = StandardMessageCodec::readValue(bytes, position);
  if (value.isNull()) return std::nullopt;
  if (const QString* text = value.getIf<QString>()) return *text;
  malformed(std::string("error envelope: the ") + what + " is neither a string nor null", start);
}

}  // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  QByteArray out;
  StandardMessageCodec::writeValue(out, EncodableValue(call.method));
  StandardMessageCodec::writeValue(out, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(QByteArrayView bytes) {
  qsizetype position = 0;
  EncodableValue method = StandardMessageCodec::readValue(bytes, position);
  QString* name = method.getIf<QString>();
  if (!name) malformed("method call: the method name is not a string", 0);
  // Braced initialisers run left to right, so the name is moved out before the argument is read
  // from the position just after it.
  MethodCall call{std::move(*name), StandardMessageCodec::readValue(bytes, position)};
  if (position != bytes.size()) malformed("method call: bytes left after the argument", position);
  return call;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
  // The kind byte goes in before any value because alignment counts from the start of the
  // envelope: an 8-byte number with its type byte at offset 1 has its data at offset 8.
  QByteArray out(1, kSuccess);
  StandardMessageCodec::writeValue(out, result);
  return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const std::optional<QString>& message,
                                                    const EncodableValue& details,
                                                    const std::optional<QString>& stacktrace) {
  QByteArray out(1, kError);
  StandardMessageCodec::writeValue(out, EncodableValue(code));
  StandardMessageCodec::writeValue(out, optionalText(message));
  StandardMessageCodec::writeValue(out, details);
  // An absent stack trace is left out altogether, whereas an absent message is written as null to
  // hold its place before the details.
  if (stacktrace) StandardMessageCodec::writeValue(out, EncodableValue(*stacktrace));
  return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const PlatformException& error) {
  return encodeErrorEnvelope(error.code(), error.message(), error.details(), error.stacktrace());
}

EncodableValue StandardMethodCodec::decodeEnvelope(QByteArrayView bytes) {
  if (bytes.isEmpty()) malformed("envelope: empty", 0);
  // Reading starts past the kind byte but still on the whole buffer, since a slice would shift the
  // alignment.
  qsizetype position = 1;
  if (bytes[0] == kSuccess) {
    EncodableValue result = StandardMessageCodec::readValue(bytes, position);
    if (position != bytes.size()) malformed("success envelope: bytes left after the result", position);
    return result;
  }
  if (bytes[0] != kError) malformed("envelope: unknown kind " + std::to_string(quint8(bytes[0])), 0);

  EncodableValue code = StandardMessageCodec::readValue(bytes, position);
  QString* codeText = code.getIf<QString>();
  if (!codeText) malformed("error envelope: the code is not a string", 1);
  std::optional<QString> message = readOptionalText(bytes, position, "message");
  EncodableValue details = StandardMessageCodec::readValue(bytes, position);
  std::optional<QString> stacktrace;
  // The stack trace may be missing or null; both give nullopt.
  if (position < bytes.size()) stacktrace = readOptionalText(bytes, position, "stack trace");
  if (position != bytes.size()) malformed("error envelope: bytes left after the error", position);
  throw PlatformException(std::move(*codeText), std::move(message), std::move(details), std::move(stacktrace));
}

}  // namespace kivora
