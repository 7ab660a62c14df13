// The phone call view's colours: a user's accent colour and the card tint
// picked by a hash of the id and blended over the card surface.
#include <gtest/gtest.h>

#include "model/records/user.h"
#include "ui/call/mobile_call_colors.h"
#include "ui/design/kivora_surfaces.h"

namespace kivora::test {
namespace {

// Checks how a profile colour is reached. An accent is parsed from text or from a user record;
// without one, a hash of the key picks a palette colour, and either is blended at 0.32 over the
// card surface. The accent texts run as one parameterised test, with rgb left empty where the text
// must be refused.
struct AccentCase {
  const char* name;
  const char* text;
  std::optional<quint32> rgb;
};

class CallEmojiFontPhoneAccent : public testing::TestWithParam<AccentCase> {};

TEST_P(CallEmojiFontPhoneAccent, ReadsSixHexDigits) {
  const AccentCase& c = GetParam();
  const std::optional<QColor> accent = callProfileAccentText(QString::fromUtf8(c.text));
  ASSERT_EQ(accent.has_value(), c.rgb.has_value());
  if (c.rgb) {
    EXPECT_EQ(accent->rgba(), 0xFF000000u | *c.rgb);
    EXPECT_EQ(accent->alpha(), 255);
  }
}

// One # is dropped wherever it stands, and exactly six hex digits must remain. So 33#66ff reads as
// 3366ff, while #33#66ff still has a # left and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallEmojiFontPhoneAccent,
    testing::Values(AccentCase{"hash_lower", "#3366ff", 0x3366FF}, AccentCase{"hash_upper", "#3366FF", 0x3366FF},
                    AccentCase{"no_hash", "3366ff", 0x3366FF}, AccentCase{"hash_in_the_middle", "33#66ff", 0x3366FF},
                    AccentCase{"two_hashes", "#33#66ff", std::nullopt}, AccentCase{"five_digits", "#3366f", std::nullopt},
                    AccentCase{"eight_digits", "#3366ffaa", std::nullopt}, AccentCase{"not_hex", "#3366fg", std::nullopt},
                    AccentCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<AccentCase>& info) { return std::string(info.param.name); });

TEST(CallEmojiFontPhoneHelpers, AccentFromTheUserRecord) {
  const User user(Json{{"id", "1"}, {"accent_color", "#102030"}});
  ASSERT_TRUE(callProfileAccent(&user).has_value());
  EXPECT_EQ(callProfileAccent(&user)->rgb(), QColor(0x10, 0x20, 0x30).rgb());
  // A number in accent_color is not read as a colour: 5 gives no accent, the same as a null user.
  const User plain(Json{{"id", "1"}, {"accent_color", 5}});
  EXPECT_FALSE(callProfileAccent(&plain).has_value());
  EXPECT_FALSE(callProfileAccent(nullptr).has_value());
}

TEST(CallEmojiFontPhoneHelpers, HashOfAbcPicksIndexFour) {
  // From h = 0 each character gives h * 31 + c: 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99
  // = 96354.
  EXPECT_EQ(mobileProfileHash(QStringLiteral("abc")), 96354u);
  EXPECT_EQ(mobileProfileHash(QStringLiteral("abc")) % 5, 4u);
  EXPECT_EQ(mobileProfileHash(QString()), 0u);
}

TEST(CallEmojiFontPhoneHelpers, HashStaysWithin31Bits) {
  const QString longId(200, QChar(0xFFFF));
  EXPECT_LT(mobileProfileHash(longId), 0x80000000u);
  // The reference: h = (h * 31 + c) mod 2^31 after every step.
  quint64 h = 0;
  // The reduced h stays below 2^31, so the product fits easily in 64 bits. With 0xFFFF the fourth
  // step gives 2017429440, and the fifth is the first to pass 2^31 and wrap.
  for (int i = 0; i < longId.size(); ++i) h = (h * 31 + 0xFFFF) % 0x80000000ull;
  EXPECT_EQ(mobileProfileHash(longId), static_cast<quint32>(h));
}

TEST(CallEmojiFontPhoneHelpers, BlendsThePaletteOverTheDarkCard) {
  const KivoraSurfaces& dark = KivoraSurfaces::dark();
  // An empty key: palette colour 0 (0xFF8CE9E0) over 0xFF202A48 at 0.32.
  const QColor c = mobileProfileColor(dark, QString(), std::nullopt);
  // Card plus 0.32 of the way to the colour: red is 32 + 108 * 0.32 = 66.56 out of 255.
  EXPECT_NEAR(c.redF(), (0x20 + (0x8C - 0x20) * 0.32) / 255.0, 1e-4);
  EXPECT_NEAR(c.greenF(), (0x2A + (0xE9 - 0x2A) * 0.32) / 255.0, 1e-4);
  EXPECT_NEAR(c.blueF(), (0x48 + (0xE0 - 0x48) * 0.32) / 255.0, 1e-4);
  EXPECT_NEAR(c.alphaF(), 1.0, 1e-6);
}

TEST(CallEmojiFontPhoneHelpers, AnAccentReplacesThePaletteInTheLightTheme) {
  const KivoraSurfaces& light = KivoraSurfaces::light();
  const QColor accent = QColor::fromRgb(0, 0, 0);
  // Black adds nothing to the blend, so 68 percent of the card is left in each channel.
  const QColor c = mobileProfileColor(light, QStringLiteral("abc"), accent);
  const QColor card = light.container;
  EXPECT_NEAR(c.redF(), card.redF() * (1 - 0.32), 1e-4);
  EXPECT_NEAR(c.blueF(), card.blueF() * (1 - 0.32), 1e-4);
}

}  // namespace
}  // namespace kivora::test
