// The direct JSON reader: what it takes in it reads exactly as nlohmann's
// parser does (same types, same member order, same bytes), what it declines
// parseJson hands to nlohmann, and a text parses to the same value either way.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/json.h"
#include "model/json_parser.h"
#include "support/json_identity.h"

namespace kivora {

namespace {

using test::identicalJson;

// The last argument turns exceptions off, so invalid text gives a discarded value that can be
// compared like any other result.
Json byNlohmann(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

// The length is passed explicitly, because a text may contain a NUL byte and would otherwise end
// there.
Json byParseJson(std::string_view text) {
  return parseJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// The direct reader either declines or agrees with nlohmann, and parseJson
// always agrees.
void expectSameAsNlohmann(std::string_view text) {
  const Json reference = byNlohmann(text);
  const std::optional<Json> direct = parseJsonDirect(text);
  // Declining is no failure here, since the direct reader may leave any text to nlohmann. Only a
  // wrong value, or taking in a text that nlohmann refuses, counts against it.
  if (direct) {
    EXPECT_FALSE(reference.is_discarded()) << "taken in, though nlohmann refuses it: " << text;
    EXPECT_TRUE(identicalJson(*direct, reference)) << "read otherwise than nlohmann reads it: " << text;
  }
  // This also covers invalid text, where both results have to be discarded.
  EXPECT_TRUE(identicalJson(byParseJson(text), reference)) << text;
}

// The text is a std::string and not a C string, so that a row can carry a NUL byte in its middle.
struct ReadCase {
  const char* name;
  std::string text;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class DirectlyRead : public ::testing::TestWithParam<ReadCase> {};

// Here declining is a failure. Without this check a direct reader that declined everything would
// still pass expectSameAsNlohmann, as its fallback is nlohmann itself.
TEST_P(DirectlyRead, ReadsAsNlohmannReads) {
  const std::string& text = GetParam().text;
  const std::optional<Json> direct = parseJsonDirect(text);
  ASSERT_TRUE(direct.has_value()) << "declined: " << text;
  EXPECT_TRUE(identicalJson(*direct, byNlohmann(text))) << text;
  expectSameAsNlohmann(text);
}

// The number rows sit on the edges of the 64-bit types: 18446744073709551615 is the largest
// unsigned value and one more becomes a double, and likewise below -9223372036854775808. Types
// have to match as well as values, so 12 and 12.0 are different results, and so are -0 and -0.0.
INSTANTIATE_TEST_SUITE_P(
    JsonParserTest, DirectlyRead,
    ::testing::Values(
        ReadCase{"GatewayEvent",
                 R"({"t":"MESSAGE_CREATE","s":42,"d":{"id":"1000001","channel_id":"c1","author":{"id":"7"},)"
                 R"("content":"hello","created_at":"2024-05-01T10:00:00Z","mentions":[],"pinned":false}})"},
        ReadCase{"MemberOrderKept", R"({"z":1,"a":2,"m":{"y":null,"b":true}})"},
        ReadCase{"Whitespace", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" :\n{ } }\n "},
        ReadCase{"EmptyContainers", R"([{},[],"",{"":[]}])"}, ReadCase{"BareValues", "\"text\""},
        ReadCase{"Literals", "[true,false,null]"}, ReadCase{"UnsignedId", "18446744073709551615"},
        ReadCase{"NumericIdsInAFrame", R"({"id":1234567890123456789,"channel_id":18446744073709551615})"},
        ReadCase{"SignedLimit", "-9223372036854775808"}, ReadCase{"BeyondUnsignedIsADouble", "18446744073709551616"},
        ReadCase{"BeyondSignedIsADouble", "-9223372036854775809"}, ReadCase{"NegativeZeroIsSigned", "[-0,0,-0.0,0.0]"},
        ReadCase{"WholeAndFractionStayApart", "[12,12.0,1e2,1E+2,1.5e-3,-2.25]"},
        ReadCase{"LongMantissa", "[3.14159265358979323846264338327950288,0.1,2.2250738585072014e-308]"},
        ReadCase{"Escapes", R"(["\"\\\/\b\f\n\r\t","a\u0041b","\u00e9\u4e2d","\u0000"])"},
        ReadCase{"SurrogatePair", R"(["\ud83d\ude00","x\uD834\uDD1Ey"])"},
        ReadCase{"RawUnicode",
                 "[\"caf\xC3\xA9\",\"\xE4\xB8\xAD\xE6\x96\x87\",\"\xF0\x9F\x98\x80\",\"\xED\x9F\xBF\","
                 "\"\xEF\xBF\xBF\",\"\xF4\x8F\xBF\xBF\",\"\x7F\"]"},
        ReadCase{"UnicodeKeys", "{\"\xE3\x81\x82\":1,\"k\\u00e9y\":2}"},
        ReadCase{"LongTexts", "[\"" + std::string(5000, 'x') + "\",\"" + std::string(16, 'y') + "\"]"},
        ReadCase{"SeventeenMembersWithoutRepeat",
                 R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                 R"("n":14,"o":15,"p":16,"q":17})"},
        ReadCase{"SameKeyInSiblings", R"([{"id":"1"},{"id":"2"},{"a":{"id":3},"id":4}])"},
        ReadCase{"Nested", R"({"a":[[[{"b":[1,{"c":[]}]}]]],"d":{"e":{"f":{"g":"h"}}}})"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class LeftToNlohmann : public ::testing::TestWithParam<ReadCase> {};

// The opposite of DirectlyRead: the direct reader must return nothing, and parseJson must still
// give what nlohmann gives, be it a value or a discarded result.
TEST_P(LeftToNlohmann, DeclinesAndParseJsonGivesNlohmannsResult) {
  const std::string& text = GetParam().text;
  EXPECT_FALSE(parseJsonDirect(text).has_value()) << text;
  expectSameAsNlohmann(text);
}

// Being declined does not mean being invalid. Most rows are broken JSON, but the repeated keys and
// the 200 nested arrays of "Deep" are valid and simply left to nlohmann. The NUL row gives its
// length of 9 because a plain literal would end at the NUL: seven characters of object, the NUL
// and one bracket.
INSTANTIATE_TEST_SUITE_P(
    JsonParserTest, LeftToNlohmann,
    ::testing::Values(
        ReadCase{"Empty", ""}, ReadCase{"OnlySpace", "  \n"}, ReadCase{"Truncated", R"({"t":"MESSAGE_CREATE","d":{)"},
        ReadCase{"UnclosedText", R"(["abc)"}, ReadCase{"TrailingComma", "[1,2,]"},
        ReadCase{"TrailingMemberComma", R"({"a":1,})"}, ReadCase{"MissingColon", R"({"a" 1})"},
        ReadCase{"UnquotedKey", "{a:1}"}, ReadCase{"SingleQuotes", "['a']"}, ReadCase{"TwoValues", "{} {}"},
        ReadCase{"LeadingZero", "01"}, ReadCase{"LonePoint", "1."}, ReadCase{"BareExponent", "1e"},
        ReadCase{"PlusSign", "+1"}, ReadCase{"Infinity", "[Infinity]"}, ReadCase{"NotANumber", "NaN"},
        ReadCase{"OutOfRange", "1e400"}, ReadCase{"NegativeOutOfRange", "[-1e999]"}, ReadCase{"MisspeltLiteral", "tru"},
        ReadCase{"LiteralWithTail", "nullx"}, ReadCase{"ControlInText", "[\"a\tb\"]"},
        ReadCase{"NewlineInText", "[\"a\nb\"]"}, ReadCase{"UnknownEscape", R"(["\x41"])"},
        ReadCase{"ShortUnicodeEscape", R"(["\u12"])"}, ReadCase{"LoneHighSurrogate", R"(["\ud83d"])"},
        ReadCase{"LoneLowSurrogate", R"(["\ude00"])"}, ReadCase{"HighThenOther", R"(["\ud83d\u0041"])"},
        ReadCase{"OverlongUtf8", "[\"\xC0\xAF\"]"}, ReadCase{"EncodedSurrogate", "[\"\xED\xA0\x80\"]"},
        ReadCase{"BeyondUnicode", "[\"\xF4\x90\x80\x80\"]"}, ReadCase{"TruncatedUtf8", "[\"\xE4\xB8\"]"},
        ReadCase{"StrayContinuation", "[\"\x80\"]"}, ReadCase{"Latin1Byte", "[\"caf\xE9\"]"},
        ReadCase{"ByteOutsideText", "[1,\xC3\xA9]"},
        // nlohmann skips a byte-order mark and reads a NUL byte as the end.
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"a\":1}"}, ReadCase{"NulAfterValue", std::string("{\"a\":1}\0[", 9)},
        // nlohmann keeps a repeated key at its first place with its last value.
        ReadCase{"RepeatedKey", R"({"id":"1","x":0,"id":"2"})"},
        ReadCase{"RepeatedKeyDeep", R"([{"a":{"b":1,"b":2}}])"},
        ReadCase{"Deep", std::string(200, '[') + std::string(200, ']')},
        ReadCase{"DeepInvalid", std::string(300, '{')}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(JsonParserTest, RepeatedKeyOfALargeObjectIsFoundToo) {
  std::string text = "{";
  // Each member ends with a comma, so the text is completed by either of the two tails below.
  for (int i = 0; i < 5000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string unique = text + "\"last\":0}";
  const std::string repeated = text + "\"k17\":\"again\"}";
  ASSERT_TRUE(parseJsonDirect(unique).has_value());
  // The unique text has k0 to k4999 and "last", 5001 members in all. The repeated one ends at
  // 5000, because its second k17 adds no member.
  EXPECT_EQ(parseJsonDirect(unique)->size(), 5001u);
  EXPECT_FALSE(parseJsonDirect(repeated).has_value());
  const Json read = byParseJson(repeated);
  ASSERT_EQ(read.size(), 5000u);
  // The underlying container is read directly, since looking up by key would not show the
  // position. k17 has to stay at index 17 although its value comes from the end of the text.
  const Json::object_t::Container& members = read.get_ref<const Json::object_t&>();
  EXPECT_EQ(members[0].first, "k0");
  EXPECT_EQ(members[17].first, "k17");
  EXPECT_EQ(read["k17"], "again");
  EXPECT_TRUE(identicalJson(read, byNlohmann(repeated)));
}

TEST(JsonParserTest, HugeFramesReadWhole) {
  std::string list = "[";
  // The comma goes before each element but the first, so the list has no trailing comma, which
  // would make it invalid.
  for (int i = 0; i < 200'000; ++i) list += (i ? "," : "") + std::string("{\"id\":\"") + std::to_string(i) + "\"}";
  list += "]";
  const std::optional<Json> read = parseJsonDirect(list);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 200'000u);
  EXPECT_EQ((*read)[199'999]["id"], "199999");
  EXPECT_TRUE(identicalJson(*read, byNlohmann(list)));

  const std::string text = "{\"content\":\"" + std::string(8 << 20, 'a') + "\\u00e9\"}";
  const Json big = byParseJson(text);
  ASSERT_TRUE(big.is_object());
  // 8 << 20 is 8388608 letters, and the escape after them becomes one character of two UTF-8
  // bytes, hence the + 2.
  EXPECT_EQ(big["content"].get_ref<const std::string&>().size(), (8u << 20) + 2);
  // A frame after the huge ones still reads from scratch.
  expectSameAsNlohmann(R"({"t":"TYPING_START","d":{"user_id":"5"}})");
}

TEST(JsonParserTest, NumericIdsKeepEveryDigit) {
  // Member c is far above 2^53, beyond which a double cannot hold every whole number, so a detour
  // through a double would lose its last digit. Member d is one more than the largest unsigned
  // value and survives because it is text.
  const Json read = byParseJson(R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1000000000000000001,)"
                                R"("d":"18446744073709551616"})");
  EXPECT_TRUE(read["a"].is_number_unsigned());
  EXPECT_EQ(dumpJson(read["a"]), "18446744073709551615");
  EXPECT_TRUE(read["b"].is_number_integer());
  EXPECT_EQ(dumpJson(read["b"]), "-9223372036854775808");
  // The text helper accepts a numeric id and writes out its digits, so callers need not know in
  // which form an id was sent.
  EXPECT_EQ(string(read["c"]), QStringLiteral("1000000000000000001"));
  EXPECT_EQ(string(read["d"]), QStringLiteral("18446744073709551616"));
  EXPECT_EQ(whole(read["c"]), 1000000000000000001LL);
}

TEST(JsonParserTest, InvalidTextIsDiscarded) {
  EXPECT_TRUE(byParseJson("{\"a\":").is_discarded());
  EXPECT_TRUE(byParseJson("[\"\\ud800\"]").is_discarded());
  // The 100000 open brackets must end in a discarded value; a parser that recursed once for each
  // bracket could exhaust the stack.
  EXPECT_TRUE(byParseJson(std::string(100'000, '[')).is_discarded());
}

// Texts near the valid ones: every byte edit of a set of frames, and random
// edits from JSON's own characters, read alike by both parsers.
TEST(JsonParserTest, EditedFramesReadAlikeByBothParsers) {
  const std::vector<std::string> seeds = {
      R"({"t":"MESSAGE_CREATE","d":{"id":"12","channel_id":"c0","author":{"id":"2"},"content":"hi \u00e9 \ud83d\ude00"}})",
      R"({"op":"hello","d":{"interval":41250}})",
      R"([1,-0,2.5e3,18446744073709551615,-9223372036854775808,true,false,null,"",{},[]])",
      "{\"k\":\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\",\"n\":{\"a\":[{\"b\":\"\\n\\t\\\"\"}]}}",
  };
  for (const std::string& seed : seeds) {
    // The index runs up to and including the size, so the last prefix is the whole, unedited seed.
    // Removing a byte needs one at that position, hence the check below.
    for (std::size_t at = 0; at <= seed.size(); ++at) {
      expectSameAsNlohmann(seed.substr(0, at));
      std::string removed = seed;
      if (at < seed.size()) {
        removed.erase(at, 1);
        expectSameAsNlohmann(removed);
      }
    }
  }
  // Besides JSON's own characters this has single bytes of multi-byte UTF-8 sequences, so random
  // edits also produce broken encodings.
  const std::string alphabet = "{}[]:,\"\\/-+.eE0123456789 \tuabfnrtlsx\xC3\xA9\xED\xA0\xF0\x9F\x80\xBF";
  // The fixed seed gives the same edits on every run, so a failure can be repeated.
  std::mt19937 random(20240501);
  for (int round = 0; round < 20'000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The + 1 allows the position after the last byte, where an insertion appends. It also keeps
      // the divisor above zero when earlier edits have emptied the text. Overwriting and erasing
      // need an existing byte and skip that position.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text[at] = c;
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
      }
    }
    expectSameAsNlohmann(text);
    // EXPECT only records a failure and goes on, so without this return one fault could fill the
    // output with thousands of similar messages.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

}  // namespace kivora
