// The official seal and where it sits, and the age shield.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/verified_adult_badge.h"

namespace kivora::test {
namespace {

using OfficialBadgesTest = KitTest;

// Checks the geometry, colours and visibility of the official seal on its own, on an avatar,
// beside a server name and on a banner, and of the shield for verified adults. Plain labels of a
// fixed size stand in for the decorated pictures, so each expected edge follows from the box size
// and an offset. The wrappers are built both with and without official status, and when it is off
// they must hand out null for the seal. Text widths and the shield depend on the text scale, so
// those expectations are computed from KTextScaler.
QWidget* box(QSize size) {
  auto* w = new QLabel;
  w->setFixedSize(size);
  return w;
}

// The label given to the constructor serves both as the tooltip and as the name for screen
// readers.
TEST_F(OfficialBadgesTest, TheSealIsASquareWithItsLabel) {
  OfficialBadge seal(QStringLiteral("Official community"), 18, window.get());
  EXPECT_EQ(seal.size(), QSize(18, 18));
  EXPECT_EQ(seal.toolTip(), QStringLiteral("Official community"));
  EXPECT_EQ(seal.accessibleName(), QStringLiteral("Official community"));
}

TEST_F(OfficialBadgesTest, TheSealKeepsItsColoursInBothThemes) {
  OfficialBadge dark(QStringLiteral("x"), 48, window.get());
  const QImage a = dark.grab().toImage();
  // Changes the theme on the parent window while the seal is alive, so the second grab would
  // differ if the seal took a colour from the theme.
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::light, QStringLiteral("en"), false));
  const QImage b = dark.grab().toImage();
  EXPECT_EQ(a, b);
  // The gradient runs from the top left (teal) to the bottom right (lime).
  const QColor nearTop = a.pixelColor(14, 8);
  const QColor nearBottom = a.pixelColor(34, 40);
  EXPECT_GT(nearTop.blue(), nearBottom.blue());
  EXPECT_LT(nearTop.red(), nearBottom.red());
}

TEST(OfficialBadges, TheSealStretchesWithANonSquareBox) {
  QImage wide(96, 24, QImage::Format_ARGB32_Premultiplied);
  wide.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter p(&wide);
    paintOfficialSeal(p, QRectF(0, 0, 96, 24));
  }
  // The rosette reaches near both ends of the wide box: x and y scale apart.
  EXPECT_GT(wide.pixelColor(8, 12).alpha(), 0);
  EXPECT_GT(wide.pixelColor(88, 12).alpha(), 0);
  // The corner stays clear, so the seal is a shape inside the box and not a filled rectangle.
  EXPECT_EQ(wide.pixelColor(1, 1).alpha(), 0);
}

TEST_F(OfficialBadgesTest, WhenNotOfficialOnlyTheChildShows) {
  OfficialAvatarBadge icon(false, QStringLiteral("x"), box(QSize(48, 48)), window.get());
  EXPECT_EQ(icon.badge(), nullptr);
  EXPECT_EQ(icon.size(), QSize(48, 48));
  OfficialGuildName name(QStringLiteral("Plain"), QStringLiteral("x"), false, KTextStyle{}, 1, window.get());
  EXPECT_EQ(name.badge(), nullptr);
  // The hint is the advance of the text alone, rounded up, which proves that no room is kept for
  // the gap or the seal.
  EXPECT_EQ(name.sizeHint().width(),
            qCeil(QFontMetricsF(KTextStyle{}.font(KTextScaler::of(&name))).horizontalAdvance("Plain")));
  OfficialBannerBadge banner(QStringLiteral("x"), box(QSize(300, 100)), false, window.get());
  EXPECT_EQ(banner.badge(), nullptr);
  EXPECT_EQ(banner.sealBox(), nullptr);
}

TEST_F(OfficialBadgesTest, TheAvatarSealStandsTwoPixelsOutside) {
  OfficialAvatarBadge icon(true, QStringLiteral("x"), box(QSize(48, 48)), window.get());
  icon.show();
  ASSERT_NE(icon.badge(), nullptr);
  EXPECT_EQ(icon.badge()->size(), QSize(18, 18));
  // QRect::right() is the last column inside the rectangle, hence the + 1. An 18-pixel seal that
  // ends at 50 starts at 32 on a 48-pixel avatar.
  EXPECT_EQ(icon.badge()->geometry().right() + 1, 48 + 2);
  EXPECT_EQ(icon.badge()->geometry().bottom() + 1, 48 + 2);
}

TEST_F(OfficialBadgesTest, ALongNameElidesAndTheSealStaysWhole) {
  // The name is 176 characters long and has to share 160 pixels with an 18-pixel seal and its gap
  // of 6, which leaves at most 136 for the text. The text gives way, never the seal.
  OfficialGuildName name(QString(QStringLiteral("Very long server name ")).repeated(8), QStringLiteral("x"), true,
                         KTextStyle{}, 1, window.get());
  name.resize(160, name.sizeHint().height());
  name.show();
  ASSERT_NE(name.badge(), nullptr);
  EXPECT_TRUE(name.shownName().endsWith(QChar(0x2026)));
  EXPECT_EQ(name.badge()->size(), QSize(18, 18));
  EXPECT_LE(name.badge()->geometry().right() + 1, 160);
  // A short name: the seal follows it after the 6-pixel gap.
  OfficialGuildName shortName(QStringLiteral("Kivora"), QStringLiteral("x"), true, KTextStyle{}, 1, window.get());
  shortName.resize(shortName.sizeHint());
  shortName.show();
  EXPECT_EQ(shortName.shownName(), QStringLiteral("Kivora"));
  // At its hinted width the seal ends exactly at the right edge, so the hint counts text, gap and
  // seal with nothing to spare.
  EXPECT_EQ(shortName.badge()->geometry().right() + 1, shortName.width());
}

TEST_F(OfficialBadgesTest, TheBannerSealSitsInADarkBoxTenFromTheCorner) {
  OfficialBannerBadge banner(QStringLiteral("x"), box(QSize(300, 100)), true, window.get());
  banner.resize(300, 100);
  banner.show();
  ASSERT_NE(banner.sealBox(), nullptr);
  EXPECT_EQ(banner.badge()->size(), QSize(22, 22));
  EXPECT_EQ(banner.sealBox()->size(), QSize(32, 32));
  // The 32-pixel box spans x 258 to 290 and y 58 to 90 on the 300 by 100 banner.
  EXPECT_EQ(banner.sealBox()->geometry().right() + 1, 300 - 10);
  EXPECT_EQ(banner.sealBox()->geometry().bottom() + 1, 100 - 10);
}

// The shield needs both the adult age group and the verified flag; the other two users each lack
// one of them.
TEST_F(OfficialBadgesTest, TheAgeShieldShowsOnlyForVerifiedAdults) {
  const User adult(Json{{"id", "1"}, {"age_group", "adult"}, {"flags", {{"verified_adult", true}}}});
  const User unverified(Json{{"id", "2"}, {"age_group", "adult"}});
  const User teenFlagged(Json{{"id", "3"}, {"flags", {{"verified_adult", true}}}});
  VerifiedAdultBadge shown(adult, 20, window.get());
  EXPECT_TRUE(shown.showsShield());
  EXPECT_EQ(shown.accessibleName(), QStringLiteral("[ageVerifiedBadge]"));
  EXPECT_EQ(shown.toolTip(), QStringLiteral("[ageVerifiedBadge]"));
  EXPECT_DOUBLE_EQ(shown.iconSize(), KTextScaler::of(&shown).scale(20));
  // The hint is 8 pixels wider than the icon: an icon of 20 asks for 28 by 20.
  EXPECT_EQ(shown.sizeHint(), QSize(qCeil(shown.iconSize() + 8), qCeil(shown.iconSize())));
  VerifiedAdultBadge none(unverified, 20, window.get());
  EXPECT_FALSE(none.showsShield());
  // An empty hint means the badge takes no room in a row when there is nothing to show.
  EXPECT_EQ(none.sizeHint(), QSize(0, 0));
  // No age group counts as a teen, whatever the flag says.
  VerifiedAdultBadge teen(teenFlagged, 20, window.get());
  EXPECT_FALSE(teen.showsShield());
}

TEST_F(OfficialBadgesTest, TheAgeShieldFollowsTheTextScale) {
  const User adult(Json{{"id", "1"}, {"age_group", "adult"}, {"flags", {{"verified_adult", true}}}});
  // The scaler is shared by the whole application, so the old one is kept and put back at the end;
  // otherwise later tests would measure enlarged text.
  const KTextScaler before = KTextScaler::application();
  KTextScaler large = before;
  large.factor = 1.5;
  KTextScaler::setApplication(large);
  VerifiedAdultBadge shown(adult, 20, window.get());
  // 20 times the factor 1.5 is 30, still multiplied by the scaler's base.
  EXPECT_DOUBLE_EQ(shown.iconSize(), 30 * large.base);
  KTextScaler::setApplication(before);
}

}  // namespace
}  // namespace kivora::test
