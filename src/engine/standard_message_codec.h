#pragma once
// The engine's standard message codec: one type byte per value, sizes in a
// variable-length form, little-endian numbers, and fixed-width numbers aligned
// to their width from the start of the whole message.
#include "engine/encodable_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <stdexcept>

namespace kivora {

// A message that cannot be decoded (truncated, unknown type byte, a size past
// the end, invalid UTF-8, nesting too deep, bytes left over), or a value that
// cannot be encoded. `position` is the byte offset where decoding stopped, or
// -1 when encoding.
class CodecError : public std::runtime_error {
 public:
  CodecError(const std::string& what, qsizetype position);
  qsizetype position() const { return position_; }

 private:
  qsizetype position_;
};

class StandardMessageCodec {
 public:
  // Lists and maps nested deeper than this are refused in both directions, so
  // that a hostile message cannot exhaust the stack of the decoding thread.
  static constexpr int kMaxNesting = 256;

  // One value that fills the whole message.
  static QByteArray encodeMessage(const EncodableValue& value);
  // Throws CodecError; bytes after the value are an error too.
  static EncodableValue decodeMessage(QByteArrayView bytes);

  // Building blocks for messages made of several values (method calls,
  // envelopes): alignment counts from the start of `buffer`.
  static void writeValue(QByteArray& buffer, const EncodableValue& value);
  // Reads one value at `position` and advances it past the value.
  static EncodableValue readValue(QByteArrayView buffer, qsizetype& position);
};

}  // namespace kivora
