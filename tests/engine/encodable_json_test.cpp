/*
 * Checks the conversion between JSON and the engine's codec values in both directions, and then
 * the value type itself. Two tables each feed one parameterised test, which converts a row's input
 * and compares it with the expected result. Separate tests take a whole document through the
 * standard codec and back, and cover NaN and the nesting limit. The last group pins down the
 * equality that the tables rely on: integer width and map order count, so an expected value must
 * have the exact type and not just the same number.
 */
#include "engine/encodable_json.h"

#include "encodable_printer.h"
#include "engine/standard_message_codec.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace kivora {
namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct FromJsonCase {
  const char* name;
  Json json;
  EncodableValue expected;
};

// GoogleTest finds this through the argument's namespace and prints the row by name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const FromJsonCase& c, std::ostream* os) { *os << c.name; }

class FromJson : public testing::TestWithParam<FromJsonCase> {};

TEST_P(FromJson, ConvertsToTheExpectedValue) {
  const EncodableValue value = toEncodable(GetParam().json);
  EXPECT_EQ(value, GetParam().expected) << describe(value);
}

// The integer rows sit on both sides of each limit: 2147483647 stays Int32, while 2147483648
// becomes Int64. Unsigned values follow the same widths up to the Int64 maximum; past it a double
// takes over, which rounds 18446744073709551615 to the nearest value it can hold. The Int32
// minimum is written as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromJson,
    testing::Values(FromJsonCase{"null", Json(), EncodableValue()},
                    FromJsonCase{"discarded", Json(Json::value_t::discarded), EncodableValue()},
                    FromJsonCase{"bool", Json(true), EncodableValue(true)},
                    FromJsonCase{"small_integer_is_int32", Json(5), EncodableValue(5)},
                    FromJsonCase{"int32_max_is_int32", Json(2147483647), EncodableValue(2147483647)},
                    FromJsonCase{"int32_min_is_int32", Json(-2147483648LL), EncodableValue(qint32(-2147483647 - 1))},
                    FromJsonCase{"above_int32_is_int64", Json(2147483648LL), EncodableValue(qint64(2147483648LL))},
                    FromJsonCase{"below_int32_is_int64", Json(-2147483649LL), EncodableValue(qint64(-2147483649LL))},
                    FromJsonCase{"unsigned_small_is_int32", Json(std::uint64_t(7)), EncodableValue(7)},
                    FromJsonCase{"unsigned_int64_max_is_int64", Json(std::uint64_t(std::numeric_limits<qint64>::max())),
                                 EncodableValue(std::numeric_limits<qint64>::max())},
                    FromJsonCase{"unsigned_beyond_int64_is_double", Json(std::numeric_limits<std::uint64_t>::max()),
                                 EncodableValue(18446744073709551615.0)},
                    FromJsonCase{"float_stays_float", Json(12.0), EncodableValue(12.0)},
                    FromJsonCase{"string_utf8", Json("Ação ✓"), EncodableValue(QStringLiteral("Ação ✓"))},
                    FromJsonCase{"binary", Json::binary({0x89, 0x50}), EncodableValue(QByteArray("\x89\x50", 2))},
                    FromJsonCase{"array", Json::parse(R"([1, "a", null, [2.5]])"),
                                 EncodableValue(EncodableList{1, "a", EncodableValue(), EncodableList{2.5}})},
                    FromJsonCase{"object_keeps_member_order", Json::parse(R"({"z": 1, "a": {"b": false}})"),
                                 EncodableValue(EncodableMap{{"z", 1}, {"a", EncodableMap{{"b", false}}}})}),
    [](const auto& info) { return std::string(info.param.name); });

struct ToJsonCase {
  const char* name;
  EncodableValue value;
  Json expected;
};

void PrintTo(const ToJsonCase& c, std::ostream* os) { *os << c.name; }

class ToJson : public testing::TestWithParam<ToJsonCase> {};

TEST_P(ToJson, ConvertsToTheExpectedJson) {
  const Json json = toJson(GetParam().value);
  EXPECT_EQ(json, GetParam().expected) << json.dump();
  // The JSON library's == lets 3 equal 3.0, so the type check is what catches a double that turned
  // into an integer. It looks at the outermost value only, not at list elements.
  EXPECT_EQ(json.type(), GetParam().expected.type()) << json.dump();
}

// JSON member names must be text, so the last row's keys are written out: 3 becomes "3", 1 shifted
// left by 40 becomes "1099511627776" and a list becomes its JSON text "[1]". The fractions used
// are exact in binary, so widening a float to a double does not change them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToJson,
    testing::Values(
        ToJsonCase{"null", EncodableValue(), Json()}, ToJsonCase{"bool", EncodableValue(false), Json(false)},
        ToJsonCase{"int32", EncodableValue(-3), Json(-3)},
        ToJsonCase{"int64", EncodableValue(qint64(1) << 40), Json(qint64(1) << 40)},
        ToJsonCase{"double_stays_float", EncodableValue(3.0), Json(3.0)},
        ToJsonCase{"string", EncodableValue(QStringLiteral("日本")), Json("日本")},
        ToJsonCase{"uint8_list_is_binary", EncodableValue(QByteArray("ab")), Json::binary({'a', 'b'})},
        ToJsonCase{"int32_list", EncodableValue(QList<qint32>{1, -2}), Json::parse("[1, -2]")},
        ToJsonCase{"int64_list", EncodableValue(QList<qint64>{qint64(1) << 40}), Json::array({qint64(1) << 40})},
        ToJsonCase{"float64_list", EncodableValue(QList<double>{0.5}), Json::parse("[0.5]")},
        ToJsonCase{"float32_list", EncodableValue(QList<float>{0.25f}), Json::parse("[0.25]")},
        ToJsonCase{"list", EncodableValue(EncodableList{1, EncodableList{}}), Json::parse("[1, []]")},
        ToJsonCase{"map_in_order", EncodableValue(EncodableMap{{"z", true}, {"a", "x"}}),
                   Json::parse(R"({"z": true, "a": "x"})")},
        ToJsonCase{"map_number_and_list_keys",
                   EncodableValue(EncodableMap{{3, "three"}, {qint64(1) << 40, "big"}, {EncodableList{1}, "list"}}),
                   Json::parse(R"({"3": "three", "1099511627776": "big", "[1]": "list"})")}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept out of the table because NaN is not equal to itself and the row's comparison could not
// pass.
TEST(EncodableJson, NanSurvivesAsAFloat) {
  const Json json = toJson(EncodableValue(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(json.is_number_float());
  EXPECT_TRUE(std::isnan(json.get<double>()));
}

TEST(EncodableJson, ServiceJsonSurvivesTheChannel) {
  // The "big" number is 2 to the 53rd plus 1, which a double cannot hold, so a detour through
  // floating point would change it. The long id is text and must stay text.
  const Json service = Json::parse(R"({
    "id": "1234567890123456789", "count": 150, "big": 9007199254740993, "ratio": 0.75,
    "flags": [true, false, null], "name": "Zoë", "nested": {"empty": {}, "list": []}
  })");
  const EncodableValue sent = toEncodable(service);
  const EncodableValue received = StandardMessageCodec::decodeMessage(StandardMessageCodec::encodeMessage(sent));
  EXPECT_EQ(toJson(received), service);
  // The text is compared as well, since == alone treats an integer and a float of the same value
  // as equal.
  EXPECT_EQ(dumpJson(toJson(received)), dumpJson(service));
}

TEST(EncodableJson, RefusesNestingBeyondTheCodecLimit) {
  Json deep = 1;
  // Counts from 0 up to and including kMaxNesting, so the 1 ends up inside kMaxNesting + 1 arrays,
  // one more than the limit.
  for (int i = 0; i <= StandardMessageCodec::kMaxNesting; ++i) deep = Json::array({deep});
  EXPECT_THROW(toEncodable(deep), CodecError);

  EncodableValue value(1);
  for (int i = 0; i <= StandardMessageCodec::kMaxNesting; ++i) value = EncodableValue(EncodableList{value});
  EXPECT_THROW(toJson(value), CodecError);
}

// ---------------------------------------------------------------- the value type

TEST(EncodableValue, FromIntegerPicksTheNarrowestWidth) {
  // Holds both ends of the Int32 range, the first value past each of them, and the Int64 minimum.
  const struct {
    qint64 input;
    EncodableValue::Type type;
  } cases[] = {
      {0, EncodableValue::Type::Int32},
      {2147483647, EncodableValue::Type::Int32},
      {-2147483648LL, EncodableValue::Type::Int32},
      {2147483648LL, EncodableValue::Type::Int64},
      {-2147483649LL, EncodableValue::Type::Int64},
      {std::numeric_limits<qint64>::min(), EncodableValue::Type::Int64},
  };
  for (const auto& c : cases) {
    const EncodableValue value = EncodableValue::fromInteger(c.input);
    EXPECT_EQ(value.type(), c.type) << c.input;
    // toInteger() returns an optional, so this also fails when the reader gives no answer at all.
    EXPECT_EQ(value.toInteger(), c.input);
  }
}

TEST(EncodableValue, IntegerWidthsAreDifferentValues) {
  EXPECT_FALSE(EncodableValue(1) == EncodableValue(qint64(1)));
  EXPECT_FALSE(EncodableValue(1) == EncodableValue(1.0));
  // toInteger() reads both widths into one type, so code that cares only about the number compares
  // through it.
  EXPECT_EQ(EncodableValue(1).toInteger(), EncodableValue(qint64(1)).toInteger());
}

// The readers answer with an empty optional instead of converting: the text "1" is no integer, and
// the integer 1 is no double.
TEST(EncodableValue, StrictReadersAnswerOnlyForTheirType) {
  const EncodableValue text("1");
  EXPECT_EQ(text.toString(), QString("1"));
  EXPECT_FALSE(text.toInteger().has_value());
  EXPECT_FALSE(text.toBool().has_value());
  EXPECT_FALSE(EncodableValue(1).toDouble().has_value());
  EXPECT_FALSE(EncodableValue(1.0).toInteger().has_value());
  // An empty optional is not equal to false, so this tells a stored false from a missing answer.
  EXPECT_EQ(EncodableValue(false).toBool(), false);
  // C++ prefers to turn a character pointer into a bool over calling a class conversion, so a
  // literal could end up as true if the type did not provide for it.
  EXPECT_TRUE(EncodableValue("literal").isString());
}

TEST(EncodableValue, FieldReadsMapsByTextKey) {
  const EncodableValue args(EncodableMap{{"count", 3}, {1, "numeric key"}, {"description", "Kivora"}});
  EXPECT_EQ(args.field(u"count"), EncodableValue(3));
  EXPECT_EQ(args.field(u"description"), EncodableValue("Kivora"));
  EXPECT_TRUE(args.field(u"missing").isNull());
  // The entry under the integer key 1 is not found by the text "1": keys are compared with their
  // type.
  EXPECT_TRUE(args.field(u"1").isNull());
  // A value that is not a map answers null like a missing key, so callers can read a field without
  // checking the type first.
  EXPECT_TRUE(EncodableValue("not a map").field(u"count").isNull());
  EXPECT_TRUE(EncodableValue().field(u"count").isNull());
}

TEST(EncodableValue, MapInsertReplacesInPlace) {
  EncodableMap map{{"a", 1}, {"b", 2}};
  map.insert("a", 3);
  map.insert("c", 4);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas. The
  // replaced "a" keeps its first place and the new "c" goes to the end.
  EXPECT_EQ(map, (EncodableMap{{"a", 3}, {"b", 2}, {"c", 4}}));
  EXPECT_EQ(map.size(), 3);
  // The same entries in another order make a different map.
  EXPECT_FALSE(map == (EncodableMap{{"b", 2}, {"a", 3}, {"c", 4}}));
  ASSERT_NE(map.find(EncodableValue("c")), nullptr);
  EXPECT_EQ(*map.find(EncodableValue("c")), EncodableValue(4));
  EXPECT_EQ(map.find(EncodableValue(1)), nullptr);
}

TEST(EncodableValue, NanEqualsItsCopy) {
  const EncodableValue nan(std::numeric_limits<double>::quiet_NaN());
  // The copy is what the test compares against.
  const EncodableValue copy = nan;  // NOLINT(performance-unnecessary-copy-initialization)
  // Differs from the == of plain doubles, under which NaN never equals itself; the last check
  // shows the same for elements of a float list.
  EXPECT_EQ(nan, copy);
  EXPECT_FALSE(nan == EncodableValue(0.0));
  EXPECT_EQ(EncodableValue(QList<float>{std::nanf("")}), EncodableValue(QList<float>{std::nanf("")}));
}

}  // namespace
}  // namespace kivora
