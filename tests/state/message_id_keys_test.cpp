// Message ids as hash keys: a canonical decimal text is held as its number,
// anything else as text, and two ids are one key exactly when their texts
// are equal.
#include <gtest/gtest.h>

#include <optional>

#include "state/messages/message_id_keys.h"

namespace kivora::test {
namespace {

// Checks which id texts message_keys::numeric turns into a quint64, and how MessageIdSet and
// MessageIdMap keep ids on both sides of that split. The table runs each text through the QString
// and the string_view overload, which must agree, with nullopt for a text that is not canonical.
// The two plain tests then put numeric and textual ids into one container and look them up,
// replace and remove them.
struct MessageIdNumberCase {
  const char* text;
  std::optional<quint64> number;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; a failure then shows the id text.
void PrintTo(const MessageIdNumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class MessageIdNumbers : public ::testing::TestWithParam<MessageIdNumberCase> {};

TEST_P(MessageIdNumbers, ReadOnlyCanonicalDecimalTexts) {
  const MessageIdNumberCase& c = GetParam();
  EXPECT_EQ(message_keys::numeric(QString::fromLatin1(c.text)), c.number);
  EXPECT_EQ(message_keys::numeric(std::string_view(c.text)), c.number);
}

// 9999999999999999999 is above the qint64 maximum but fits a quint64, so it reads as a number.
// 18446744073709551615 is exactly the quint64 maximum and would fit too, yet it has twenty digits
// and gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    MessageIdKeys, MessageIdNumbers,
    ::testing::Values(MessageIdNumberCase{"0", 0}, MessageIdNumberCase{"7", 7},
                      MessageIdNumberCase{"1200000000000000042", 1200000000000000042ULL},
                      MessageIdNumberCase{"9999999999999999999", 9999999999999999999ULL},
                      MessageIdNumberCase{"", std::nullopt}, MessageIdNumberCase{"007", std::nullopt},
                      MessageIdNumberCase{"00", std::nullopt}, MessageIdNumberCase{"-1", std::nullopt},
                      MessageIdNumberCase{"+1", std::nullopt}, MessageIdNumberCase{"12a", std::nullopt},
                      MessageIdNumberCase{" 12", std::nullopt}, MessageIdNumberCase{"1.5", std::nullopt},
                      // Twenty digits may not fit: kept as text.
                      MessageIdNumberCase{"18446744073709551615", std::nullopt},
                      MessageIdNumberCase{"m-1", std::nullopt}));

TEST(MessageIdKeys, TextsThatReadAsTheSameNumberStayApart) {
  MessageIdSet set;
  set.insert(QStringLiteral("123"));
  set.insert(QStringLiteral("0123"));
  set.insert(QStringLiteral("local-1"));
  // Were the texts folded to their values, 0123 would fall on 123 and the size would be 2.
  EXPECT_EQ(set.size(), 3);
  EXPECT_TRUE(set.contains(QStringLiteral("123")));
  EXPECT_TRUE(set.contains(QStringLiteral("0123")));
  EXPECT_FALSE(set.contains(QStringLiteral("00123")));
  EXPECT_FALSE(set.contains(QStringLiteral("12")));
  EXPECT_TRUE(set.remove(QStringLiteral("0123")));
  // remove tells whether the id was held, so the second call gives false, and 123 has to survive
  // both.
  EXPECT_FALSE(set.remove(QStringLiteral("0123")));
  EXPECT_TRUE(set.contains(QStringLiteral("123")));
  set.clear();
  EXPECT_TRUE(set.isEmpty());
  EXPECT_FALSE(set.contains(QStringLiteral("local-1")));
}

TEST(MessageIdKeys, AMapFindsAnIdHeldAsTextOrAsANumber) {
  MessageIdMap<qint64> map;
  map.insert(QStringLiteral("106"), 60);
  map.insert(QStringLiteral("a7"), 70);
  EXPECT_EQ(map.value(QStringLiteral("106")), 60);
  // The entry was stored from a QString; the Json text and the Json number must both reach it,
  // while "0106" is another key and null finds nothing.
  EXPECT_EQ(map.value(Json("106")), 60);
  EXPECT_EQ(map.value(Json(106)), 60) << "a record may carry the id as a number";
  EXPECT_EQ(map.value(Json("a7")), 70);
  EXPECT_EQ(map.value(Json("0106")), std::nullopt);
  EXPECT_EQ(map.value(Json(nullptr)), std::nullopt);
  map.insert(QStringLiteral("106"), 61);
  EXPECT_EQ(map.size(), 2) << "the same id replaces its value";
  EXPECT_EQ(map.value(QStringLiteral("106")), 61);
  map.remove(QStringLiteral("a7"));
  EXPECT_FALSE(map.contains(QStringLiteral("a7")));
  EXPECT_TRUE(map.contains(QStringLiteral("106")));
}

}  // namespace
}  // namespace kivora::test
