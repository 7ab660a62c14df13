// The rules behind avatars and live marks, as tables.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/kit/avatar_rules.h"

namespace kivora::test {
namespace {

class AvatarViewsInitials : public testing::TestWithParam<CaseRow> {};

TEST_P(AvatarViewsInitials, TakeTheFirstCharacterOfTwoWords) {
  const Json& c = GetParam().row;
  // A row marked unreadable stops here, before its input and expected text are fetched.
  ASSERT_FALSE(c.contains("unreadable"));
  EXPECT_EQ(avatarInitials(QString::fromStdString(c["input"].get<std::string>())),
            QString::fromStdString(c["expect"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Cases, AvatarViewsInitials, testing::ValuesIn(loadCases("ui", "avatar_initials")), rowName);

TEST(AvatarViews, InitialsColourIndexWrapsBothWays) {
  EXPECT_EQ(avatarInitialsColor(0), QColor(0xEF, 0xFF, 0x91));
  EXPECT_EQ(avatarInitialsColor(3), QColor(0xFF, 0xAD, 0xA5));
  // There are four colours, so 5 lands on 5 % 4 = 1.
  EXPECT_EQ(avatarInitialsColor(5), avatarInitialsColor(1));
  EXPECT_EQ(avatarInitialsColor(5), QColor(0x8C, 0xE9, 0xE0));
  // -1 % 4 is -1 in C++: the index must still land on a colour, the last.
  EXPECT_EQ(avatarInitialsColor(-1), QColor(0xFF, 0xAD, 0xA5));
  EXPECT_EQ(avatarInitialsColor(-4), avatarInitialsColor(0));
  // The smallest int is a multiple of 4 and lands on 0. Its positive counterpart does not fit an
  // int, so negating it on the way would overflow.
  EXPECT_EQ(avatarInitialsColor(std::numeric_limits<int>::min()), avatarInitialsColor(0));
}

TEST(AvatarViews, PresenceMarkSizes) {
  EXPECT_DOUBLE_EQ(presenceSymbolSize(20), 12);
  EXPECT_DOUBLE_EQ(presenceSymbolSize(50), 16);
  EXPECT_DOUBLE_EQ(presenceSymbolSize(100), 26);
  // The sizes fit 0.32 of the avatar, held between 12 and 26: 40 gives 12.8, 20 would give 6.4 and
  // is raised, 100 would give 32 and is lowered.
  EXPECT_DOUBLE_EQ(presenceSymbolSize(40), 12.8);
}

TEST(AvatarViews, LiveViewerCountOfAnyValue) {
  EXPECT_EQ(liveViewerCount(Json(1)), 1);
  // Fractions are cut off, not rounded.
  EXPECT_EQ(liveViewerCount(Json(1.9)), 1);
  EXPECT_EQ(liveViewerCount(Json("1")), 1);
  EXPECT_EQ(liveViewerCount(Json(" 42 ")), 42);
  EXPECT_EQ(liveViewerCount(Json(0)), 0);
  EXPECT_EQ(liveViewerCount(Json("abc")), 0);
  EXPECT_EQ(liveViewerCount(Json()), 0);
  // Converting a double beyond the range of int is undefined in C++, so such a number has to be
  // turned away first.
  EXPECT_EQ(liveViewerCount(Json(1e300)), 0);
  EXPECT_EQ(liveViewerCount(Json::array({1})), 0);
}

TEST(AvatarViews, CosmeticSeedIsTheSumOfCharacterCodes) {
  // 97 + 98 = 195; an empty text sums to 0.
  EXPECT_EQ(cosmeticSeed(QStringLiteral("ab")), 97 + 98);
  EXPECT_EQ(cosmeticSeed(QString()), 0);
}

}  // namespace
}  // namespace kivora::test
