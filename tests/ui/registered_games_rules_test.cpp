// The registered-games page's rules: card columns and card height by
// width, the tile menu's entries, the source label, the stored view, the
// cover's decode size, and the placeholder cover's hash, initials and
// colours.
#include <gtest/gtest.h>

#include <cmath>

#include "services/desktop/game_library_interface.h"
#include "ui/games/registered_games_rules.h"

namespace kivora {
namespace {

// Free functions are called here with plain numbers and strings, and no widget is built. The
// column count and the menu entries run through value tables, in which a row carries the inputs
// together with the expected result. The other tests call their functions around the edges: an
// empty or blank name, a fractional size, a value past the limit, not a number. Expected heights
// and mixed colours are written as the sum that yields them, so a failing check can be followed
// term by term.
struct ColumnCase {
  double width;
  bool phone;
  int columns;
};

class RegisteredGameColumns : public testing::TestWithParam<ColumnCase> {};

TEST_P(RegisteredGameColumns, FitTheWidth) {
  EXPECT_EQ(registeredGameColumns(GetParam().width, GetParam().phone), GetParam().columns) << GetParam().width;
}

// 676 and 675 sit on the two sides of a step, where one pixel less turns four columns into three.
// Width 0 still gives 2, so a caller can divide by the count before any layout has happened. The
// phone flag holds 1100 at 3 columns instead of 5 and changes nothing at 512 or 300.
INSTANTIATE_TEST_SUITE_P(Table, RegisteredGameColumns,
                         testing::Values(ColumnCase{512, false, 3}, ColumnCase{300, false, 2},
                                         ColumnCase{1100, false, 5}, ColumnCase{0, false, 2}, ColumnCase{676, false, 4},
                                         ColumnCase{675, false, 3}, ColumnCase{512, true, 3}, ColumnCase{1100, true, 3},
                                         ColumnCase{300, true, 2}));

TEST(RegisteredGamesPlaceholder, HashesTheTrimmedLowerCaseCodePoints) {
  EXPECT_EQ(gamePlaceholderHash(QString()), 0u);
  EXPECT_EQ(gamePlaceholderHash(QStringLiteral("a")), 97u);
  // Each further code point multiplies the running hash by 31 and adds its own value: 97 × 31 + 98
  // = 3105.
  EXPECT_EQ(gamePlaceholderHash(QStringLiteral("ab")), 97u * 31 + 98);
  EXPECT_EQ(gamePlaceholderHash(QStringLiteral("  AB ")), gamePlaceholderHash(QStringLiteral("ab")));
  // U+1F3AE is one code point, not two surrogates.
  EXPECT_EQ(gamePlaceholderHash(QString::fromUcs4(U"\U0001F3AE")), 0x1F3AEu);
  // Stays within 31 bits over a long name.
  EXPECT_LE(gamePlaceholderHash(QString(500, QLatin1Char('z'))), 0x7FFFFFFFu);
}

TEST(RegisteredGamesPlaceholder, InitialsByWordAndGrapheme) {
  EXPECT_EQ(gamePlaceholderInitials(QStringLiteral("   ")), QStringLiteral("?"));
  EXPECT_EQ(gamePlaceholderInitials(QStringLiteral("celeste")), QStringLiteral("CE"));
  // With several words the first two give a letter each, so the third word does not count. A
  // single word gives its first two characters instead.
  EXPECT_EQ(gamePlaceholderInitials(QStringLiteral("hollow knight silksong")), QStringLiteral("HK"));
  EXPECT_EQ(gamePlaceholderInitials(QStringLiteral("x")), QStringLiteral("X"));
  // A letter with a combining accent is one character.
  EXPECT_EQ(gamePlaceholderInitials(QStringLiteral("e\u0301lan")), QStringLiteral("E\u0301L"));
  // The \U escape takes exactly eight hex digits, so the expected literal is U+1F3AE followed by
  // the letter D. The second symbol of the first word is dropped because a second word follows.
  EXPECT_EQ(gamePlaceholderInitials(QString::fromUcs4(U"\U0001F3AE\U0001F3B2 dice")),
            QString::fromUcs4(U"\U0001F3AED"));
}

TEST(RegisteredGamesCard, IsTheCoverTwoTitleLinesTheGapAndOneBodyLine) {
  // The cover is 3:4, so a width of 150 gives a height of 200, and the sum is 200 + 39.2 + 16 +
  // 16.8 = 272.
  EXPECT_DOUBLE_EQ(registeredGameCardHeight(150, 19.6, 16.8), 200 + 2 * 19.6 + 16 + 16.8);
  EXPECT_DOUBLE_EQ(gameTextLineHeight(14), 14 * 1.4) << "a style without a factor counts 1.4";
  EXPECT_DOUBLE_EQ(gameTextLineHeight(14, 1.2), 14 * 1.2);
}

struct MenuCase {
  bool manual;
  bool teen;
  bool activity;
  std::vector<GameMenuEntry> entries;
};

class RegisteredGamesMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(RegisteredGamesMenu, OffersPlayAndRemoveWhereTheyApply) {
  const MenuCase& c = GetParam();
  EXPECT_EQ(gameMenuEntries(c.manual, c.teen, c.activity), c.entries) << c.manual << c.teen << c.activity;
}

using E = GameMenuEntry;
// Play needs the activity switched on and an account that is not a teen's; remove needs a game
// added by hand and depends on neither. The vectors are compared in order, so play has to come
// before remove.
INSTANTIATE_TEST_SUITE_P(Table, RegisteredGamesMenu,
                         testing::Values(MenuCase{false, false, true, {E::playActivity}},
                                         MenuCase{false, false, false, {}}, MenuCase{false, true, true, {}},
                                         MenuCase{true, false, true, {E::playActivity, E::remove}},
                                         MenuCase{true, true, true, {E::remove}},
                                         MenuCase{true, false, false, {E::remove}}));

TEST(RegisteredGamesTile, NamesTheSourceAndKeepsTheStoredView) {
  InstalledGame steam;
  steam.source = QStringLiteral("Steam");
  InstalledGame byHand;
  byHand.source = QStringLiteral("manual");
  EXPECT_EQ(gameSourceLabel(steam, QStringLiteral("Added by hand")), QStringLiteral("Steam"));
  EXPECT_EQ(gameSourceLabel(byHand, QStringLiteral("Added by hand")), QStringLiteral("Added by hand"));
  EXPECT_FALSE(manualGame(steam));
  EXPECT_TRUE(manualGame(byHand));
  EXPECT_TRUE(registeredGamesShowList(QStringLiteral("list")));
  EXPECT_FALSE(registeredGamesShowList(QStringLiteral("cards")));
  // The stored value is matched exactly. Other spellings and a missing value lead to the cards.
  EXPECT_FALSE(registeredGamesShowList(QStringLiteral("LIST")));
  EXPECT_FALSE(registeredGamesShowList(std::nullopt));
}

TEST(RegisteredGamesCover, DecodesAtTheShownSizeRoundedUpAndBounded) {
  EXPECT_EQ(gameCoverDecodePixels(150, 1), 150);
  // Rounding up keeps the decoded picture from being narrower than the place it fills.
  EXPECT_EQ(gameCoverDecodePixels(150.2, 1), 151);
  EXPECT_EQ(gameCoverDecodePixels(150, 1.5), 225);
  // 1500 × 2 would be 3000 pixels, and the bound cuts it to 2048.
  EXPECT_EQ(gameCoverDecodePixels(1500, 2), 2048);
  EXPECT_EQ(gameCoverDecodePixels(0, 2), 1);
  // Comparisons with NaN are false, so it needs its own check to end at the lower bound of 1.
  EXPECT_EQ(gameCoverDecodePixels(std::nan(""), 2), 1);
}

TEST(RegisteredGamesPlaceholder, ColoursFollowTheHash) {
  // 6: even, divisible by 3, 6 mod 5 = 1.
  const GamePlaceholderLook six = gamePlaceholderLook(6);
  // Being even picks this accent: 10 is not divisible by 3 and is still mixed with it below. The
  // remainder by 5 sets the accent's share, 0.14 for 0, 0.165 for 1 and 0.19 for 2. For 6 the red
  // channel is 26 + qRound(213 × 0.165) = 26 + 35 = 61.
  EXPECT_EQ(six.accent.rgba(), 0xFFEFFF91u);
  EXPECT_TRUE(six.fromTopRight);
  EXPECT_EQ(six.start.rgba(), 0xFF10152Bu);
  // 0x1A + (0xEF - 0x1A) × 0.165, and so on per channel.
  EXPECT_EQ(six.end, QColor(0x1A + qRound((0xEF - 0x1A) * 0.165), 0x22 + qRound((0xFF - 0x22) * 0.165),
                            0x41 + qRound((0x91 - 0x41) * 0.165)));
  // 7: odd, not divisible by 3, 7 mod 5 = 2.
  const GamePlaceholderLook seven = gamePlaceholderLook(7);
  EXPECT_EQ(seven.accent.rgba(), 0xFFF3C969u);
  EXPECT_FALSE(seven.fromTopRight);
  EXPECT_EQ(seven.end, QColor(0x1A + qRound((0xF3 - 0x1A) * 0.19), 0x22 + qRound((0xC9 - 0x22) * 0.19),
                              0x41 + qRound((0x69 - 0x41) * 0.19)));
  // 10 mod 5 = 0: the nearest to the navy.
  EXPECT_EQ(gamePlaceholderLook(10).end,
            QColor(0x1A + qRound((0xEF - 0x1A) * 0.14), 0x22 + qRound((0xFF - 0x22) * 0.14),
                   0x41 + qRound((0x91 - 0x41) * 0.14)));
}

}  // namespace
}  // namespace kivora
