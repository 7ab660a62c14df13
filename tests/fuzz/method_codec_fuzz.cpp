// Fuzz target for the standard message and method codecs: the same bytes are
// decoded as a message, a method call and an envelope. Decoding may refuse
// the bytes with CodecError (or, for an error envelope, PlatformException);
// anything else escaping, a crash, an over-read, or a decoded value that does
// not survive encoding and decoding again is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QByteArray>
#include <QByteArrayView>

#include "engine/encodable_json.h"
#include "engine/standard_message_codec.h"
#include "engine/standard_method_codec.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void checkValue(const kivora::EncodableValue& value) {
  const QByteArray bytes = kivora::StandardMessageCodec::encodeMessage(value);
  const kivora::EncodableValue again = kivora::StandardMessageCodec::decodeMessage(bytes);
  require(again == value, "a decoded value survives encoding");
  require(kivora::StandardMessageCodec::encodeMessage(again) == bytes, "encoding is stable");
  // The Json view of a value the codec accepted must be computable.
  (void)kivora::toJson(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    checkValue(kivora::StandardMessageCodec::decodeMessage(bytes));
  } catch (const kivora::CodecError&) {
  }
  try {
    const kivora::MethodCall call = kivora::StandardMethodCodec::decodeMethodCall(bytes);
    const kivora::MethodCall again =
        kivora::StandardMethodCodec::decodeMethodCall(kivora::StandardMethodCodec::encodeMethodCall(call));
    require(again.method == call.method && again.arguments == call.arguments, "a method call survives encoding");
  } catch (const kivora::CodecError&) {
  }
  try {
    checkValue(kivora::StandardMethodCodec::decodeEnvelope(bytes));
  } catch (const kivora::CodecError&) {
  } catch (const kivora::PlatformException& error) {
    try {
      kivora::StandardMethodCodec::decodeEnvelope(kivora::StandardMethodCodec::encodeErrorEnvelope(error));
      require(false, "an error envelope stays an error");
    } catch (const kivora::PlatformException& again) {
      require(again.code() == error.code() && again.message() == error.message() &&
                  again.details() == error.details() && again.stacktrace() == error.stacktrace(),
              "an error envelope survives encoding");
    }
  }
  return 0;
}
