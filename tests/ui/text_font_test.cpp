/*
 * Checks that text is drawn in the bundled fonts, because Qt replaces a missing font or glyph
 * without an error. The measuring test takes a type role from the theme, builds its font in
 * several languages and sizes, and compares widths with the text font's known proportions. Two
 * further tests look at the causes: the font files, read past Qt's font database, and the family
 * list given to Qt. Fonts have to be installed before anything is measured or looked up by family.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <gtest/gtest.h>
#include "ui/design/kivora_fonts.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"

namespace kivora {
namespace {

// The text font's own proportions (units per em): a space is 0.2 em and the
// digits share one advance of 0.497 em. Text set in another font, or with
// spaces and digits merged in from an emoji font, breaks these.
constexpr double kSpaceEm = 0.200;
// At 15 px this makes a digit about 7.5 px wide and a space 3 px.
constexpr double kDigitEm = 0.497;

// The role is a pointer to a member, so a case can name a text style before any theme exists; the
// test applies it to each theme in turn.
struct RoleCase {
  const char* name;
  KTextStyle KTypography::*role;
  bool heading;
};

class TextFontTest : public testing::TestWithParam<RoleCase> {
 protected:
  // Runs once before the suite's first case, as installed fonts serve the whole process.
  static void SetUpTestSuite() { KivoraFonts::installNow(); }
};

TEST_P(TextFontTest, SpacesAndDigitsKeepTheFontsProportions) {
  // Stops here if the fonts did not load, since the widths below would then describe some
  // substitute.
  ASSERT_TRUE(KivoraFonts::textFontsLoaded()) << "text fonts missing in " << KivoraFonts::directory().toStdString();
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    for (const char* language : {"en", "pt", "ja", "ko", "zh-Hans"}) {
      const KivoraTheme& theme = kivoraTheme(b, QString::fromLatin1(language), false);
      const KTextStyle& style = theme.text.*(GetParam().role);
      // 13/15 and 14/15 take a 15 px size to 13 and 14 px, where rounding weighs more than at
      // larger sizes.
      for (double scale : {13.0 / 15.0, 14.0 / 15.0, 1.0, 1.25}) {
        const QFont font = style.font(KTextScaler{1.0, scale});
        SCOPED_TRACE(
            QStringLiteral("%1 %2 %3").arg(QLatin1String(language)).arg(font.pixelSize()).arg(scale).toStdString());
        // QFontInfo reports the font Qt matched, while QFont only repeats the one asked for.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), GetParam().heading ? QStringLiteral("Sora") : QStringLiteral("Source Sans 3"));
        // The proportions belong to the text font, so a heading is checked by its family alone.
        if (GetParam().heading) continue;
        const QFontMetricsF fm(font);
        const double px = font.pixelSize();
        // Dividing by the pixel size gives em, so one limit fits each scale. 0.06 em is 0.9 px at
        // 15 px, which leaves room for rounded advances.
        EXPECT_NEAR(fm.horizontalAdvance(QLatin1Char(' ')) / px, kSpaceEm, 0.06);
        const double zero = fm.horizontalAdvance(QLatin1Char('0'));
        EXPECT_NEAR(zero / px, kDigitEm, 0.06);
        // Compared with the zero in pixels and almost exactly, as columns of numbers line up only
        // if the digits are equally wide.
        for (QChar d : QStringLiteral("123456789")) EXPECT_NEAR(fm.horizontalAdvance(d), zero, 0.01);
        // A sentence is as wide as its parts: no glyph comes from a wider font.
        const QString words = QStringLiteral("Save 12 changes");
        double parts = 0;
        for (QChar c : words) parts += fm.horizontalAdvance(c);
        // Allows 0.3 em in total, 4.5 px at 15 px, for kerning between the 15 characters.
        EXPECT_NEAR(fm.horizontalAdvance(words), parts, px * 0.3);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roles, TextFontTest,
                         testing::Values(RoleCase{"bodyMedium", &KTypography::bodyMedium, false},
                                         RoleCase{"bodySmall", &KTypography::bodySmall, false},
                                         RoleCase{"titleMedium", &KTypography::titleMedium, false},
                                         RoleCase{"labelSmall", &KTypography::labelSmall, false},
                                         RoleCase{"titleLarge", &KTypography::titleLarge, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextFontFilesTest, EveryWeightIsAStaticOutlineFontOfTheFamily) {
  // A variable or mislabelled file in the font cache would make Qt mix
  // instances and widths.
  for (const char* file : {"SourceSans3-Regular.otf", "SourceSans3-It.otf", "SourceSans3-Semibold.otf",
                           "SourceSans3-SemiboldIt.otf", "SourceSans3-Bold.otf", "SourceSans3-BoldIt.otf"}) {
    SCOPED_TRACE(file);
    // Loads the file directly at 20 px, so neither the font database nor a substitute can answer
    // for it.
    const QRawFont raw(KivoraFonts::directory() + QLatin1Char('/') + QLatin1String(file), 20);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QStringLiteral("Source Sans 3"));
    // Only variable fonts carry an "fvar" table; an empty result means the file is static.
    EXPECT_TRUE(raw.fontTable("fvar").isEmpty());
    // Table tags have four characters, so the space after CFF is part of the name.
    EXPECT_FALSE(raw.fontTable("CFF ").isEmpty());
    // The advance is in pixels at size 20, hence the division. If the glyph is missing, value(0)
    // gives a zero point, which falls outside the tolerance.
    EXPECT_NEAR(raw.advancesForGlyphIndexes(raw.glyphIndexesForString(QStringLiteral(" "))).value(0).x() / 20.0,
                kSpaceEm, 0.06);
  }
}

TEST(TextFontFamiliesTest, QtNeverGetsAnEmojiOrMissingFamily) {
  // Installs the fonts itself, since this test does not use the fixture above and may run alone.
  KivoraFonts::installNow();
  for (const char* language : {"en", "ko", "zh-Hans"}) {
    const QStringList list =
        qtFontFamilies(QStringList{QStringLiteral("SourceSans3")} + kivoraFontFallback(QString::fromLatin1(language)));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), QStringLiteral("SourceSans3"));
    for (const QString& f : list) {
      EXPECT_FALSE(f.contains(QLatin1String("Emoji"))) << f.toStdString();
      // substitute() returns the name itself when no substitute is set. A family therefore passes
      // if it is installed under its own name or through an alias.
      EXPECT_TRUE(QFontDatabase::hasFamily(QFont::substitute(f)) || QFontDatabase::hasFamily(f)) << f.toStdString();
    }
  }
}

}  // namespace
}  // namespace kivora
