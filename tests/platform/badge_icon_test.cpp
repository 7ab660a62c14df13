// The painted icons by their pixel rules: the disc's edge, the count's text,
// the two colour variants and the call dot.
#include <gtest/gtest.h>

#include "platform/badge_icon.h"

namespace kivora {
namespace {

// Draws the badge, the in-call icon and the tray image in memory and checks them by exact pixel
// colour. That works because the badge has no blended pixels: each is disc, text or clear.
// pixelsOf() counts a colour over the whole image, while single coordinates pin the edges. The
// last test checks how trayIconImage chooses among the program's icon and the two drawn ones.
constexpr QRgb kRed = 0xFFC83D4E;
constexpr QRgb kGold = 0xFFF2CF66;

// Compares all four channels, alpha included, so a clear pixel is counted under 0 only if its
// colour channels are 0 as well.
int pixelsOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

struct TextCase {
  qint64 count;
  const char* text;
};

class BadgeIconText : public testing::TestWithParam<TextCase> {};

TEST_P(BadgeIconText, ShowsTheCountUpToNinetyNine) {
  EXPECT_EQ(badgeText(GetParam().count), QString::fromLatin1(GetParam().text));
}

// The text stops at 99 with no plus sign, so 99, 100 and 5000 all read "99".
INSTANTIATE_TEST_SUITE_P(Counts, BadgeIconText,
                         testing::Values(TextCase{1, "1"}, TextCase{9, "9"}, TextCase{10, "10"}, TextCase{99, "99"},
                                         TextCase{100, "99"}, TextCase{5000, "99"}));

class BadgeIconPixels : public testing::TestWithParam<qint64> {};

TEST_P(BadgeIconPixels, IsAThirtyTwoPixelDiscWithTheText) {
  const QImage icon = drawBadgeIcon(GetParam(), true);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  // The disc has radius 15 around (16, 16): row 0 and column 0 stay clear.
  EXPECT_EQ(qAlpha(icon.pixel(0, 16)), 0);
  EXPECT_EQ(icon.pixel(1, 16), kRed);
  EXPECT_EQ(qAlpha(icon.pixel(16, 0)), 0);
  EXPECT_EQ(icon.pixel(16, 1), kRed);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(31, 31)), 0);
  // Some of the disc is text: fewer disc pixels than the bare disc has.
  int bareDisc = 0;
  // Counts the pixels within 15 of (16, 16) as a yardstick. (1, 16) gives 15 * 15 = 225 and is
  // inside, while (0, 16) gives 256 and is outside, matching the edge checks above.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) bareDisc += (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 225;
  const int text = pixelsOf(icon, 0xFFFFFFFF);
  EXPECT_GT(text, 10);
  EXPECT_LT(pixelsOf(icon, kRed), bareDisc);
  // No blended pixels: every pixel is the disc, the text or clear.
  EXPECT_EQ(pixelsOf(icon, kRed) + text + pixelsOf(icon, 0), 32 * 32);
}

INSTANTIATE_TEST_SUITE_P(Counts, BadgeIconPixels, testing::Values(1, 9, 10, 99, 100, 5000));

// Compares whole images, so counts above 99 must give exactly the picture of 99, while different
// texts must give different pictures.
TEST(BadgeIcon, DrawsNinetyNineFromOneHundredOn) {
  EXPECT_EQ(drawBadgeIcon(100, true), drawBadgeIcon(99, true));
  EXPECT_EQ(drawBadgeIcon(5000, true), drawBadgeIcon(99, true));
  EXPECT_NE(drawBadgeIcon(10, true), drawBadgeIcon(99, true));
  EXPECT_NE(drawBadgeIcon(1, true), drawBadgeIcon(9, true));
}

// Walks both variants pixel by pixel: clear stays clear, red becomes gold, and what remains must
// be white in one and dark in the other. A shape that moved by one pixel would fail here.
TEST(BadgeIcon, VariantsDifferOnlyInColour) {
  const QImage tray = drawBadgeIcon(42, true);
  const QImage launcher = drawBadgeIcon(42, false);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const QRgb a = tray.pixel(x, y);
      const QRgb b = launcher.pixel(x, y);
      if (qAlpha(a) == 0) {
        EXPECT_EQ(qAlpha(b), 0) << x << "," << y;
      } else if (a == kRed) {
        EXPECT_EQ(b, kGold) << x << "," << y;
      } else {
        EXPECT_EQ(a, 0xFFFFFFFFu) << x << "," << y;
        EXPECT_EQ(b, 0xFF151B22u) << x << "," << y;
      }
    }
}

TEST(BadgeIcon, PutsTheCallDotOverTheProgramIcon) {
  // Twice the icon's size, so the program's picture has to be scaled down to 32 x 32 first.
  QImage program(64, 64, QImage::Format_ARGB32);
  program.fill(QColor(0x20, 0x80, 0xC0));
  const QImage icon = drawInCallTrayIcon(program);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  // Measured from (25, 25), the dot still has its colour 4 pixels down and the dark rim shows at 5
  // and 6. The corners (31, 31) and (18, 18) lie about 8.5 and 9.9 away and keep the program's
  // colour.
  EXPECT_EQ(icon.pixel(25, 25), 0xFFEFFF91u);
  EXPECT_EQ(icon.pixel(25, 29), 0xFFEFFF91u);
  EXPECT_EQ(icon.pixel(25, 30), 0xFF10152Bu);
  EXPECT_EQ(icon.pixel(25, 31), 0xFF10152Bu);
  EXPECT_EQ(icon.pixel(31, 31), qRgb(0x20, 0x80, 0xC0));
  EXPECT_EQ(icon.pixel(0, 0), qRgb(0x20, 0x80, 0xC0));
  EXPECT_EQ(icon.pixel(18, 18), qRgb(0x20, 0x80, 0xC0));
}

TEST(BadgeIcon, WithoutAProgramIconTheDotStandsAlone) {
  // A null program icon isn't an error: the background stays clear and the dot is drawn in its
  // usual place.
  const QImage icon = drawInCallTrayIcon(QImage());
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(icon.pixel(25, 25), 0xFFEFFF91u);
}

}  // namespace
}  // namespace kivora

namespace kivora {
namespace {

TEST(BadgeIconTray, ShowsTheLooksImage) {
  QImage program(32, 32, QImage::Format_ARGB32);
  program.fill(QColor(0x10, 0x20, 0x30));
  // A default look shows the program's own icon. A badge with count 0 falls back to that icon as
  // well, and the in-call image ignores the count, here 7.
  TrayIconLook look;
  EXPECT_EQ(trayIconImage(look, program), program);
  look.image = TrayIconLook::Image::Badge;
  look.count = 7;
  EXPECT_EQ(trayIconImage(look, program), drawBadgeIcon(7, true));
  look.count = 0;
  EXPECT_EQ(trayIconImage(look, program), program);
  look.image = TrayIconLook::Image::InCall;
  look.count = 7;
  EXPECT_EQ(trayIconImage(look, program), drawInCallTrayIcon(program));
}

}  // namespace
}  // namespace kivora
