/*
 * Checks the message codec from three sides: values that must survive encoding and decoding, fixed
 * bytes that the encoder must write and the decoder must read, and damaged bytes that must end in
 * a CodecError. Tables of named cases feed the parameterized tests, while single tests cover size
 * forms, nesting limits, cut messages and reading from a position. Round trips alone would pass if
 * encoder and decoder shared a mistake, so the byte tables stand apart from both.
 */
#include "engine/standard_message_codec.h"

#include "encodable_printer.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace kivora {
namespace {

// The characters passed here are ASCII, so n is also the length in UTF-8 bytes. The size tests
// rely on that: a Latin-1 letter above 127 would take two bytes and shift the limits at 254 and
// 65536.
QString repeated(char c, int n) { return QString(n, QChar::fromLatin1(c)); }

// Wraps the integer 1 in depth lists, one around the other. The integer does not count as a level:
// nested(0) is the bare 1 and nested(2) is [[1]].
EncodableValue nested(int depth) {
  EncodableValue value(1);
  for (int i = 0; i < depth; ++i) value = EncodableValue(EncodableList{std::move(value)});
  return value;
}

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
  const char* name;
  EncodableValue value;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// The string lengths 253, 254, 65535 and 65536 lie on both sides of the points where the size
// field grows, and the 64-bit values one past the int32 range cannot be narrowed without loss. NaN
// can be listed because the value comparison accepts two NaNs as equal, which plain doubles do
// not.
std::vector<RoundTripCase> roundTripCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const float nanF = std::numeric_limits<float>::quiet_NaN();
  const float infF = std::numeric_limits<float>::infinity();
  QByteArray allBytes;
  for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
  return {
      {"null", EncodableValue()},
      {"true", EncodableValue(true)},
      {"false", EncodableValue(false)},
      {"int32_zero", EncodableValue(0)},
      {"int32_max", EncodableValue(std::numeric_limits<qint32>::max())},
      {"int32_min", EncodableValue(std::numeric_limits<qint32>::min())},
      {"int64_small_stays_int64", EncodableValue(qint64(1))},
      {"int64_above_int32", EncodableValue(qint64(std::numeric_limits<qint32>::max()) + 1)},
      {"int64_below_int32", EncodableValue(qint64(std::numeric_limits<qint32>::min()) - 1)},
      {"int64_max", EncodableValue(std::numeric_limits<qint64>::max())},
      {"int64_min", EncodableValue(std::numeric_limits<qint64>::min())},
      {"double", EncodableValue(2.5)},
      {"double_negative_zero", EncodableValue(-0.0)},
      {"double_nan", EncodableValue(nan)},
      {"double_infinity", EncodableValue(inf)},
      {"double_negative_infinity", EncodableValue(-inf)},
      {"double_denormal", EncodableValue(std::numeric_limits<double>::denorm_min())},
      {"double_max", EncodableValue(std::numeric_limits<double>::max())},
      {"string_empty", EncodableValue(QString())},
      {"string_ascii", EncodableValue("kivora://invite/abc")},
      {"string_non_ascii", EncodableValue(QStringLiteral("Ação ✓ 日本語 🎧"))},
      {"string_leading_bom", EncodableValue(QString(QChar(0xFEFF)) + "x")},
      {"string_nul_inside", EncodableValue(QString::fromUtf8("a\0b", 3))},
      {"string_253_bytes", EncodableValue(repeated('a', 253))},
      {"string_254_bytes", EncodableValue(repeated('a', 254))},
      {"string_65535_bytes", EncodableValue(repeated('b', 65535))},
      {"string_65536_bytes", EncodableValue(repeated('c', 65536))},
      {"uint8_empty", EncodableValue(QByteArray())},
      {"uint8_all_values", EncodableValue(allBytes)},
      {"int32_list",
       EncodableValue(QList<qint32>{0, -1, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()})},
      {"int32_list_empty", EncodableValue(QList<qint32>{})},
      {"int64_list",
       EncodableValue(QList<qint64>{std::numeric_limits<qint64>::min(), 0, std::numeric_limits<qint64>::max()})},
      {"float64_list", EncodableValue(QList<double>{1.5, nan, -inf, -0.0})},
      {"float32_list", EncodableValue(QList<float>{0.25f, nanF, infF, -0.0f})},
      {"list_empty", EncodableValue(EncodableList{})},
      {"list_mixed",
       EncodableValue(EncodableList{EncodableValue(), true, 7, qint64(7), 0.5, "x", QByteArray("\x01\x02", 2)})},
      {"list_300_elements", EncodableValue(EncodableList(300, EncodableValue("e")))},
      {"map_empty", EncodableValue(EncodableMap{})},
      {"map_string_keys_in_order",
       EncodableValue(EncodableMap{{"zeta", 1}, {"alpha", "two"}, {"mid", EncodableValue()}})},
      {"map_non_string_keys",
       EncodableValue(
           EncodableMap{{1, "one"}, {qint64(1), "wide one"}, {EncodableValue(), true}, {EncodableList{1, 2}, 2.0}})},
      {"nested", EncodableValue(EncodableMap{
                     {"people", EncodableList{EncodableMap{{"name", "Ana"}, {"speaking", true}, {"muted", false}},
                                              EncodableMap{{"name", QStringLiteral("Zoë")}, {"speaking", false}}}},
                     {"labels", EncodableList{"Open", "Status"}},
                     {"bytes", QByteArray("png")},
                     {"levels", QList<double>{0.0, 1.0}}})},
      // One below, so that the offset test can wrap it in one more list.
      {"nesting_one_below_the_limit", nested(StandardMessageCodec::kMaxNesting - 1)},
  };
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToTheSameValueAndBytes) {
  const EncodableValue& value = GetParam().value;
  const QByteArray bytes = StandardMessageCodec::encodeMessage(value);
  const EncodableValue decoded = StandardMessageCodec::decodeMessage(bytes);
  EXPECT_EQ(decoded, value);
  // Checked on its own so that a 64-bit 1 coming back as a 32-bit 1, or an empty typed list coming
  // back as a general list, shows as a change of type.
  EXPECT_EQ(decoded.type(), value.type());
  // Byte equality also catches what value equality forgives: NaN payloads
  // and the sign of zero.
  EXPECT_EQ(hexText(StandardMessageCodec::encodeMessage(decoded)), hexText(bytes));
}

// Fixed-width numbers are aligned from the start of the message, so the same
// value must survive at every offset modulo 8.
TEST_P(RoundTrip, SurvivesEveryOffsetInsideAList) {
  // The list starts with 0c 02 07 and a size byte, so the value's type byte lands at offset 4 +
  // prefix, and eight prefixes reach all remainders modulo 8. For a double, prefix 3 puts the type
  // byte at 7 and the number at 8 without padding; prefix 4 puts the type byte at 8, and seven
  // padding bytes lead to 16.
  for (int prefix = 0; prefix < 8; ++prefix) {
    const EncodableValue wrapped(EncodableList{EncodableValue(repeated('p', prefix)), GetParam().value});
    const QByteArray bytes = StandardMessageCodec::encodeMessage(wrapped);
    const EncodableValue decoded = StandardMessageCodec::decodeMessage(bytes);
    EXPECT_EQ(decoded, wrapped) << "prefix " << prefix;
    EXPECT_EQ(StandardMessageCodec::encodeMessage(decoded), bytes) << "prefix " << prefix;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMessageCodec, KeepsNanPayloadBits) {
  // A quiet NaN with the low bits 0x1234 set. A NaN does not compare equal even to itself, so the
  // bits are copied out with memcpy and compared as integers.
  const quint64 payload = 0x7ff8000000001234ull;
  double nan;
  std::memcpy(&nan, &payload, sizeof nan);
  const EncodableValue decoded =
      StandardMessageCodec::decodeMessage(StandardMessageCodec::encodeMessage(EncodableValue(nan)));
  // Has to be an ASSERT, which leaves the test: dereferencing an empty optional on the next line
  // would be undefined behaviour.
  ASSERT_TRUE(decoded.toDouble().has_value());
  const double back = *decoded.toDouble();
  quint64 bits;
  std::memcpy(&bits, &back, sizeof bits);
  EXPECT_EQ(bits, payload);
}

// ---------------------------------------------------------------- exact bytes

struct LayoutCase {
  const char* name;
  EncodableValue value;
  const char* bytes;  // hex, spaces ignored
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ByteLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ByteLayout, EncodesToTheHandComputedBytes) {
  EXPECT_EQ(hexText(StandardMessageCodec::encodeMessage(GetParam().value)), hexText(hex(GetParam().bytes)));
}

TEST_P(ByteLayout, DecodesTheHandComputedBytes) {
  const EncodableValue decoded = StandardMessageCodec::decodeMessage(hex(GetParam().bytes));
  EXPECT_EQ(decoded, GetParam().value) << describe(decoded);
}

// A plain int32 or int64 follows its type byte at once, while doubles and typed lists are aligned
// to their element size. In int32_list the type and count fill offsets 0 and 1, two zero bytes
// follow and the numbers start at 4. The empty float64 list still carries its six bytes of
// padding. In float64_list_after_string nine bytes come first, so seven are added to reach 16.
INSTANTIATE_TEST_SUITE_P(
    Values, ByteLayout,
    testing::Values(LayoutCase{"null", EncodableValue(), "00"}, LayoutCase{"true", EncodableValue(true), "01"},
                    LayoutCase{"false", EncodableValue(false), "02"},
                    LayoutCase{"int32_one", EncodableValue(1), "03 01000000"},
                    LayoutCase{"int32_minus_one", EncodableValue(-1), "03 ffffffff"},
                    LayoutCase{"int64", EncodableValue(qint64(0x0102030405060708)), "04 0807060504030201"},
                    // The type byte sits at offset 0; the number starts at offset 8.
                    LayoutCase{"double_one", EncodableValue(1.0), "06 00000000000000 000000000000f03f"},
                    LayoutCase{"string", EncodableValue("hello"), "07 05 68656c6c6f"},
                    LayoutCase{"string_utf8", EncodableValue(QStringLiteral("é")), "07 02 c3a9"},
                    LayoutCase{"string_empty", EncodableValue(QString()), "07 00"},
                    LayoutCase{"uint8_list", EncodableValue(QByteArray("\x01\x02\x03")), "08 03 010203"},
                    LayoutCase{"int32_list", EncodableValue(QList<qint32>{1, -2}), "09 02 0000 01000000 feffffff"},
                    LayoutCase{"int64_list", EncodableValue(QList<qint64>{1}), "0a 01 000000000000 0100000000000000"},
                    LayoutCase{"float64_list_empty", EncodableValue(QList<double>{}), "0b 00 000000000000"},
                    LayoutCase{"float32_list", EncodableValue(QList<float>{1.0f}), "0e 01 0000 0000803f"},
                    LayoutCase{"list", EncodableValue(EncodableList{1, "a"}), "0c 02 03 01000000 07 01 61"},
                    LayoutCase{"map", EncodableValue(EncodableMap{{"a", EncodableValue()}}), "0d 01 07 01 61 00"},
                    // A double after three bytes: four bytes of padding bring it to 8.
                    LayoutCase{"double_after_odd_offset", EncodableValue(EncodableList{true, 1.5}),
                               "0c 02 01 06 00000000 000000000000f83f"},
                    LayoutCase{"int32_list_inside_list", EncodableValue(EncodableList{QList<qint32>{7}}),
                               "0c 01 09 01 07000000"},
                    LayoutCase{"float64_list_after_string", EncodableValue(EncodableList{"abc", QList<double>{2.0}}),
                               "0c 02 07 03 616263 0b 01 00000000000000 0000000000000040"}),
    [](const auto& info) { return std::string(info.param.name); });

// A length up to 253 fits in the size byte itself; fe announces two more bytes and ff four, both
// little-endian. So 70000, which is 0x11170, is written as ff 70 11 01 00.
TEST(StandardMessageCodec, WritesSizesInTheirThreeForms) {
  struct Case {
    int length;
    const char* header;
  };
  const Case cases[] = {
      {253, "07 fd"}, {254, "07 fe fe00"}, {65535, "07 fe ffff"}, {65536, "07 ff 00000100"}, {70000, "07 ff 70110100"}};
  for (const Case& c : cases) {
    const QByteArray bytes = StandardMessageCodec::encodeMessage(EncodableValue(repeated('x', c.length)));
    const QByteArray header = hex(c.header);
    EXPECT_EQ(hexText(bytes.left(header.size())), hexText(header)) << c.length;
    EXPECT_EQ(bytes.size(), header.size() + c.length) << c.length;
  }
}

TEST(StandardMessageCodec, AcceptsAWideSizeFormForASmallSize) {
  // The encoder would write this size as the single byte 02, so such input decodes but does not
  // come back byte for byte when encoded again.
  EXPECT_EQ(StandardMessageCodec::decodeMessage(hex("07 fe 0200 6869")), EncodableValue("hi"));
  EXPECT_EQ(StandardMessageCodec::decodeMessage(hex("07 ff 02000000 6869")), EncodableValue("hi"));
}

TEST(StandardMessageCodec, DuplicateMapKeysKeepTheFirstPositionAndTheLastValue) {
  // Three entries arrive: a is 1, b is false, a is true. The second a replaces 1 with true instead
  // of adding an entry, which leaves two.
  const EncodableValue decoded =
      StandardMessageCodec::decodeMessage(hex("0d 03 0701 61 03 01000000 0701 62 02 0701 61 01"));
  EXPECT_EQ(decoded, EncodableValue(EncodableMap{{"a", true}, {"b", false}}));
}

TEST(StandardMessageCodec, RefusesToEncodeNestingBeyondTheLimit) {
  EXPECT_THROW(StandardMessageCodec::encodeMessage(nested(StandardMessageCodec::kMaxNesting + 1)), CodecError);
  EncodableValue maps("leaf");
  // The <= makes the loop run kMaxNesting + 1 times, one level past the limit. The leaf string
  // adds no level, so maps are counted the same way as lists.
  for (int i = 0; i <= StandardMessageCodec::kMaxNesting; ++i) maps = EncodableValue(EncodableMap{{"k", maps}});
  EXPECT_THROW(StandardMessageCodec::encodeMessage(maps), CodecError);
}

// ---------------------------------------------------------------- malformed input

struct MalformedCase {
  const char* name;
  QByteArray bytes;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Builds deep nesting directly as bytes, since the encoder refuses to produce it. The unit 0c01
// opens a list of one element and 0d0100 a map of one entry with a null key. With the tail 00, two
// units of 0c01 give 0c010c0100, which is [[null]]; an empty tail leaves the innermost list
// without its element.
QByteArray repeatedBytes(const char* unitHex, int times, const char* tailHex) {
  const QByteArray unit = hex(unitHex);
  QByteArray out;
  out.reserve(unit.size() * times + 8);
  for (int i = 0; i < times; ++i) out.append(unit);
  out.append(hex(tailHex));
  return out;
}

// The 4gb cases claim 4294967295 elements or bytes with only a few bytes behind them. A decoder
// that reserved memory from the count alone would ask for gigabytes, and 4294967295 * 8 would wrap
// if computed in 32 bits.
std::vector<MalformedCase> malformedCases() {
  // Among the UTF-8 cases, c080 is zero encoded in two bytes, eda080 is the surrogate U+D800, and
  // f4908080 is U+110000, one past the last code point. The 100000 levels that end in a null are
  // well formed apart from their depth, so the nesting limit is what has to stop them, before a
  // recursive reader could exhaust the stack.
  return {
      {"empty", QByteArray()},
      {"unknown_type_5", hex("05")},
      {"unknown_type_15", hex("0f")},
      {"unknown_type_255", hex("ff")},
      {"unknown_type_inside_list", hex("0c 02 00 10")},
      {"unknown_type_as_map_key", hex("0d 01 20 00")},
      {"trailing_byte", hex("00 00")},
      {"trailing_after_list", hex("0c 00 01")},
      {"int32_short", hex("03 010000")},
      {"int64_short", hex("04 01020304050607")},
      {"double_missing_padding", hex("06 0000")},
      {"double_short", hex("06 00000000000000 0000f03f")},
      {"string_size_past_end", hex("07 0a 616263")},
      {"string_wide_size_past_end", hex("07 fe e803 61")},
      {"string_size_field_cut", hex("07 fe 01")},
      {"string_long_size_field_cut", hex("07 ff 010000")},
      {"string_4gb", hex("07 ff ffffffff 6161")},
      {"uint8_4gb", hex("08 ff ffffffff 00")},
      {"int32_list_4gb", hex("09 ff ffffffff 000000")},
      {"int64_list_4gb", hex("0a ff ffffffff 00 0000000000000000")},
      {"float64_list_4gb", hex("0b ff ffffffff 00 0000000000000000")},
      {"float32_list_4gb", hex("0e ff ffffffff 000000 00000000")},
      {"list_4gb", hex("0c ff ffffffff 00 00 00")},
      {"map_4gb", hex("0d ff ffffffff 00 00")},
      {"int32_list_one_element_missing", hex("09 02 0000 01000000")},
      {"float32_list_missing_padding", hex("0e 01 00")},
      {"list_count_past_end", hex("0c 05 00")},
      {"map_value_missing", hex("0d 01 07 01 61")},
      {"map_count_past_end", hex("0d 40 00 00")},
      {"utf8_invalid_byte", hex("07 01 ff")},
      {"utf8_cut_sequence", hex("07 01 c3")},
      {"utf8_overlong_nul", hex("07 02 c080")},
      {"utf8_encoded_surrogate", hex("07 03 eda080")},
      {"utf8_beyond_unicode", hex("07 04 f4908080")},
      {"lists_nested_100000_deep", repeatedBytes("0c01", 100000, "00")},
      {"maps_nested_100000_deep", repeatedBytes("0d0100", 100000, "00")},
      {"lists_nested_100000_deep_cut", repeatedBytes("0c01", 100000, "")},
      {"lists_one_past_the_limit", repeatedBytes("0c01", StandardMessageCodec::kMaxNesting + 1, "00")},
  };
}

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsACodecErrorWithinTheBuffer) {
  const QByteArray& bytes = GetParam().bytes;
  // A try block takes the place of EXPECT_THROW because the exception's position and text are
  // checked too. An exception of another type is not caught here and fails the test.
  try {
    const EncodableValue value = StandardMessageCodec::decodeMessage(bytes);
    ADD_FAILURE() << "decoded " << describe(value);
  } catch (const CodecError& e) {
    EXPECT_GE(e.position(), 0);
    // Equal to the size is allowed, as that is where reading stands when the data runs out. For
    // the empty message both bounds are 0, so the position must be 0.
    EXPECT_LE(e.position(), bytes.size());
    EXPECT_TRUE(std::string(e.what()).starts_with("malformed message: ")) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, Malformed, testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMessageCodec, NestingAtTheLimitDecodes) {
  // The counterpart of lists_one_past_the_limit: exactly kMaxNesting lists around a null are
  // accepted, which makes the limit inclusive.
  const QByteArray bytes = repeatedBytes("0c01", StandardMessageCodec::kMaxNesting, "00");
  EncodableValue expected;
  for (int i = 0; i < StandardMessageCodec::kMaxNesting; ++i) expected = EncodableValue(EncodableList{expected});
  EXPECT_EQ(StandardMessageCodec::decodeMessage(bytes), expected);
}

TEST(StandardMessageCodec, EveryTruncationOfAValidMessageIsAnError) {
  // Counts and sizes are written ahead of the content they describe, so no shorter prefix of a
  // message is itself complete. These values put cuts inside padding, numbers and map keys and,
  // through the 300-character string, inside a size field of three bytes.
  const EncodableValue messages[] = {
      EncodableValue(
          EncodableMap{{"people", EncodableList{EncodableMap{{"name", QStringLiteral("Zoë")}, {"speaking", true}}}},
                       {"level", 0.75},
                       {"count", qint64(1) << 40}}),
      EncodableValue(EncodableList{QList<qint32>{1, 2}, QList<qint64>{3}, QList<double>{4.0}, QList<float>{5.0f},
                                   QByteArray("\x00\xff", 2), repeated('z', 300)}),
      EncodableValue(2.5),
  };
  for (const EncodableValue& message : messages) {
    const QByteArray bytes = StandardMessageCodec::encodeMessage(message);
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
      // A detached copy, so that reading past the cut would be an over-read
      // that the address sanitizer reports.
      const QByteArray prefix(bytes.constData(), cut);
      EXPECT_THROW(StandardMessageCodec::decodeMessage(prefix), CodecError) << describe(message) << " cut at " << cut;
    }
  }
}

TEST(StandardMessageCodec, ReadValueRefusesAPositionOutsideTheBuffer) {
  const QByteArray bytes = hex("00");
  // The buffer holds one byte. The position 1 << 40 would become 0 if narrowed to 32 bits, and
  // reading at 0 succeeds here, so such a loss would show as a missing exception.
  for (qsizetype position : {qsizetype(-1), qsizetype(2), qsizetype(1) << 40}) {
    // readValue takes the position by reference and moves it; the copy keeps the original for the
    // failure message.
    qsizetype at = position;
    EXPECT_THROW(StandardMessageCodec::readValue(bytes, at), CodecError) << position;
  }
  qsizetype end = 1;
  EXPECT_THROW(StandardMessageCodec::readValue(bytes, end), CodecError);
}

TEST(StandardMessageCodec, ReadValueAdvancesPastOneValue) {
  const QByteArray bytes = hex("03 05000000 07 01 61");
  // Bytes after the first value are not an error here, unlike in decodeMessage, which refuses
  // trailing bytes. The integer takes one type byte and four bytes of number, so the position
  // moves from 0 to 5; the string's three bytes bring it to 8, the end.
  qsizetype position = 0;
  EXPECT_EQ(StandardMessageCodec::readValue(bytes, position), EncodableValue(5));
  EXPECT_EQ(position, 5);
  EXPECT_EQ(StandardMessageCodec::readValue(bytes, position), EncodableValue("a"));
  EXPECT_EQ(position, bytes.size());
}

}  // namespace
}  // namespace kivora
