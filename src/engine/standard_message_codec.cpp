/*
 * Writes a value tree as tagged little-endian bytes and reads it back. Writer and Reader mirror
 * each other: a type byte, then a size where the type has one, then padding where numbers must be
 * aligned, then the content, with lists and maps recursing one level deeper. Both count padding
 * from the start of the whole buffer, so they agree only while a value is read at the same
 * alignment at which it was written. Malformed input and oversized or too deeply nested values end
 * in a CodecError.
 */
#include "engine/standard_message_codec.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <string>

namespace kivora {

// Decoding errors carry the byte offset of the problem; encoding errors pass -1.
CodecError::CodecError(const std::string& what, qsizetype position) : std::runtime_error(what), position_(position) {}

namespace {

// These numbers are the wire format, so changing one breaks exchange with the other side. 5 has no
// entry, and the reader refuses it as unknown.
enum Tag : quint8 {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Floats travel as their bit patterns so that NaN payloads and signed zeros
// survive the trip.
quint32 bitsOf(float v) {
  quint32 bits;
  // memcpy copies the bits without the undefined behaviour of reading a float through an integer
  // pointer.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
quint64 bitsOf(double v) {
  quint64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
template <typename F, typename Bits>
F fromBits(Bits bits) {
  static_assert(sizeof(F) == sizeof(Bits));
  F v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Appends to a buffer it does not own, which must outlive it and may already hold bytes.
class Writer {
 public:
  explicit Writer(QByteArray& out) : out_(out) {}

  void value(const EncodableValue& v, int depth) {
    // The held type picks the write overload. Depth matters to lists and maps; the other overloads
    // ignore it.
    std::visit([&](const auto& x) { write(x, depth); }, v.storage());
  }

 private:
  template <typename T>
  void number(T v) {
    char bytes[sizeof(T)];
    qToLittleEndian(v, bytes);
    out_.append(bytes, sizeof bytes);
  }

  void tag(Tag t) { out_.append(static_cast<char>(t)); }

  // Pads with zeros up to a multiple of width. A double at the start of a message has its tag at
  // byte 0, seven zeros, and its bits from byte 8.
  void align(int width) {
    while (out_.size() % width != 0) out_.append('\0');
  }

  void size(qsizetype n) {
    if (n < 0 || static_cast<quint64>(n) > 0xFFFFFFFFull) {
      throw CodecError("cannot encode: a size beyond 32 bits", -1);
    }
    // Sizes up to 253 take one byte, and 254 and 255 are markers for a wider number. So 253 is FD,
    // 254 is FE FE 00, and 65536 is FF 00 00 01 00.
    if (n < 254) {
      out_.append(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
      out_.append(static_cast<char>(254));
      number(static_cast<quint16>(n));
    } else {
      out_.append(static_cast<char>(255));
      number(static_cast<quint32>(n));
    }
  }

  void enter(int depth) {
    // The outermost value has depth 0, so exactly kMaxNesting levels of containers pass. This also
    // bounds the recursion.
    if (depth >= StandardMessageCodec::kMaxNesting) {
      throw CodecError(
          "cannot encode: lists and maps nested deeper than " + std::to_string(StandardMessageCodec::kMaxNesting), -1);
    }
  }

  void write(std::monostate, int) { tag(kNull); }
  void write(bool v, int) { tag(v ? kTrue : kFalse); }
  void write(qint32 v, int) {
    tag(kInt32);
    number(v);
  }
  void write(qint64 v, int) {
    tag(kInt64);
    number(v);
  }
  void write(double v, int) {
    tag(kFloat64);
    align(8);
    number(bitsOf(v));
  }
  void write(const QString& v, int) {
    tag(kString);
    const QByteArray utf8 = v.toUtf8();
    // The size counts UTF-8 bytes, not QString units: "é" has length 1 but is written with size 2.
    size(utf8.size());
    out_.append(utf8);
  }
  void write(const QByteArray& v, int) {
    tag(kUint8List);
    size(v.size());
    out_.append(v);
  }
  void write(const QList<qint32>& v, int) {
    tag(kInt32List);
    size(v.size());
    // Padding follows the size, so it is the first element that lands aligned. One number at the
    // start of a message gives tag, size 1, two zeros, then the number at byte 4. An empty list is
    // padded too, and the reader skips the same bytes.
    align(4);
    for (qint32 x : v) number(x);
  }
  void write(const QList<qint64>& v, int) {
    tag(kInt64List);
    size(v.size());
    align(8);
    for (qint64 x : v) number(x);
  }
  void write(const QList<double>& v, int) {
    tag(kFloat64List);
    size(v.size());
    align(8);
    for (double x : v) number(bitsOf(x));
  }
  void write(const QList<float>& v, int) {
    tag(kFloat32List);
    size(v.size());
    align(4);
    for (float x : v) number(bitsOf(x));
  }
  void write(const EncodableList& v, int depth) {
    enter(depth);
    tag(kList);
    size(static_cast<qsizetype>(v.size()));
    for (const auto& x : v) value(x, depth + 1);
  }
  void write(const EncodableMap& v, int depth) {
    enter(depth);
    tag(kMap);
    size(v.size());
    for (const auto& [key, x] : v) {
      // Key before value, both one level deeper, as the reader expects them.
      value(key, depth + 1);
      value(x, depth + 1);
    }
  }

  QByteArray& out_;
};

// Walks a view of the input, which must outlive the reader. pos_ stays between 0 and the input's
// size, because each step forward is checked first.
class Reader {
 public:
  Reader(QByteArrayView in, qsizetype position) : in_(in), pos_(position) {}

  qsizetype position() const { return pos_; }

  EncodableValue value(int depth) {
    // Kept because reading the type byte moves pos_, while errors about the type or the nesting
    // should point at that byte.
    const qsizetype start = pos_;
    switch (byte()) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(number<qint32>());
      case kInt64:
        return EncodableValue(number<qint64>());
      case kFloat64:
        align(8);
        return EncodableValue(fromBits<double>(number<quint64>()));
      case kString:
        return EncodableValue(text());
      case kUint8List: {
        const quint32 n = size();
        need(n);
        // This constructor copies the bytes, so the value does not depend on the input buffer
        // afterwards.
        QByteArray bytes(in_.data() + pos_, static_cast<qsizetype>(n));
        pos_ += n;
        return EncodableValue(std::move(bytes));
      }
      case kInt32List:
        return EncodableValue(numbers<qint32, qint32>(4));
      case kInt64List:
        return EncodableValue(numbers<qint64, qint64>(8));
      case kFloat64List:
        return EncodableValue(numbers<double, quint64>(8));
      case kFloat32List:
        return EncodableValue(numbers<float, quint32>(4));
      case kList: {
        enter(depth, start);
        const quint32 n = size();
        // Every element takes at least one byte: a count beyond what is left
        // is refused before anything is reserved for it.
        need(n);
        EncodableList list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i) list.push_back(value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case kMap: {
        enter(depth, start);
        const quint32 n = size();
        // An entry takes at least two bytes, one for the key and one for the value. The 64-bit
        // factor matters: in 32 bits a count of 0x80000000 would double to 0 and pass.
        need(2ull * n);
        EncodableMap map;
        for (quint32 i = 0; i < n; ++i) {
          EncodableValue key = value(depth + 1);
          EncodableValue v = value(depth + 1);
          // A repeated key replaces the earlier value, so the map can end up with fewer than n
          // entries.
          map.insert(std::move(key), std::move(v));
        }
        return EncodableValue(std::move(map));
      }
      default:
        fail("unknown type byte " + std::to_string(static_cast<quint8>(in_[start])), start);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what, qsizetype at) const {
    throw CodecError("malformed message: " + what + " at byte " + std::to_string(at), at);
  }

  void need(quint64 n) const {
    // Compares with the bytes left instead of adding n to pos_, so a huge n cannot overflow.
    if (n > static_cast<quint64>(in_.size() - pos_)) fail("truncated value", pos_);
  }

  void enter(int depth, qsizetype at) const {
    if (depth >= StandardMessageCodec::kMaxNesting) {
      fail("lists and maps nested deeper than " + std::to_string(StandardMessageCodec::kMaxNesting), at);
    }
  }

  quint8 byte() {
    need(1);
    return static_cast<quint8>(in_[pos_++]);
  }

  template <typename T>
  T number() {
    need(sizeof(T));
    // qFromLittleEndian accepts an unaligned address, which matters because single integers are
    // written without padding.
    const T v = qFromLittleEndian<T>(in_.data() + pos_);
    pos_ += sizeof(T);
    return v;
  }

  quint32 size() {
    const quint8 first = byte();
    // A wide form holding a small number is accepted as well: FE 05 00 reads as 5.
    if (first < 254) return first;
    if (first == 254) return number<quint16>();
    return number<quint32>();
  }

  void align(int width) {
    // The outer modulo turns a full width into none: with width 4, position 6 skips 2 bytes and
    // position 8 skips 0. The skipped bytes are not checked for being zero.
    const qsizetype padding = (width - pos_ % width) % width;
    need(padding);
    pos_ += padding;
  }

  QString text() {
    const quint32 n = size();
    need(n);
    const qsizetype start = pos_;
    // Stateless so that a sequence cut at the end is an error, not a pending
    // state; ConvertInitialBom so that a leading U+FEFF is kept as text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString is what runs the decoder, so hasError means something only after
    // this line.
    QString s = decoder(QByteArrayView(in_.data() + pos_, static_cast<qsizetype>(n)));
    if (decoder.hasError()) fail("invalid UTF-8 in a string", start);
    pos_ += n;
    return s;
  }

  template <typename T, typename Bits>
  QList<T> numbers(int width) {
    const quint32 n = size();
    align(width);
    // Checked before reserving, so a false count cannot cause a large allocation. A 32-bit count
    // times at most 8 bytes fits in 64 bits.
    need(static_cast<quint64>(n) * sizeof(Bits));
    QList<T> list;
    list.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
      const Bits bits = qFromLittleEndian<Bits>(in_.data() + pos_);
      pos_ += sizeof(Bits);
      // Integers are stored as read; floating-point elements are rebuilt from their bit patterns.
      if constexpr (std::is_same_v<T, Bits>) {
        list.append(bits);
      } else {
        list.append(fromBits<T>(bits));
      }
    }
    return list;
  }

  QByteArrayView in_;
  qsizetype pos_;
};

}  // namespace

QByteArray StandardMessageCodec::encodeMessage(const EncodableValue& value) {
  QByteArray out;
  writeValue(out, value);
  return out;
}

EncodableValue StandardMessageCodec::decodeMessage(QByteArrayView bytes) {
  qsizetype position = 0;
  EncodableValue value = readValue(bytes, position);
  // A message is exactly one value, so trailing bytes are an error. Empty input has already failed
  // in readValue, which finds no type byte.
  if (position != bytes.size()) {
    throw CodecError("malformed message: bytes left after the value at byte " + std::to_string(position), position);
  }
  return value;
}

// Appends after whatever the buffer holds, and those bytes count towards alignment. If encoding
// throws, the bytes written so far remain in the buffer.
void StandardMessageCodec::writeValue(QByteArray& buffer, const EncodableValue& value) {
  Writer(buffer).value(value, 0);
}

EncodableValue StandardMessageCodec::readValue(QByteArrayView buffer, qsizetype& position) {
  // The reader's length checks rely on a position inside the buffer. A position equal to the size
  // passes here and then fails as truncated.
  if (position < 0 || position > buffer.size()) {
    throw CodecError("malformed message: reading outside the buffer at byte " + std::to_string(position), position);
  }
  Reader reader(buffer, position);
  EncodableValue value = reader.value(0);
  // Moved on only after success, so consecutive values can be read by passing the same variable
  // again, and a failed read leaves it unchanged.
  position = reader.position();
  return value;
}

}  // namespace kivora
