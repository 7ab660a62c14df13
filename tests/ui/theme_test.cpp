/*
 * Checks the design layer, from the stored text size and the language up to the finished theme,
 * icons, label ink and style sheet. Table tests run a struct of inputs and expected values through
 * the lookup under test; the other tests cover what holds between calls. Themes come from one memo
 * shared by the whole process, so a test can compare addresses and count entries. The motion
 * switches are shared as well, so their test sets both before it reads a duration and puts them
 * back. The style sheet test joins a theme with a text scaler and reads single rules out of the
 * text.
 */
#include <gtest/gtest.h>
#include <QWidget>
#include "ui/design/colour_helpers.h"
#include "ui/design/k_motion.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"

namespace kivora {
namespace {

struct TextSizeCase {
  const char* name;  // nullptr: nothing stored
  KTextSize expected;
  // The expected ratio to a base of 14, not to the 15 used for the factor: small turns 15 into 13,
  // and its desktop scale is 13 / 14.
  double desktopScale;
};

class TextSizeTest : public testing::TestWithParam<TextSizeCase> {};

TEST_P(TextSizeTest, ParsesAndScales) {
  const TextSizeCase& c = GetParam();
  // A missing setting and an empty one are different inputs: nullptr becomes nullopt, while ""
  // stays a string.
  const auto name = c.name ? std::optional<QString>(QString::fromLatin1(c.name)) : std::nullopt;
  const KTextSize size = parseTextSize(name);
  EXPECT_EQ(size, c.expected);
  const KTextScaler scaler = textSizeScaler(size);
  EXPECT_NEAR(KDesktopMetrics::scale(scaler), c.desktopScale, 1e-9);
  EXPECT_NEAR(scaler.scale(15), 15 * textSizeFactor(size), 1e-9);
  EXPECT_NEAR(scaler.textScaleFactor(), textSizeFactor(size), 1e-9);
}

// Matching is exact and case sensitive, so "Large", "", "huge" and an absent value all fall back
// to normal. "system" keeps its own enum value although its desktop scale is 1.0 like that of
// normal.
INSTANTIATE_TEST_SUITE_P(Names, TextSizeTest,
                         testing::Values(TextSizeCase{"small", KTextSize::small, 13.0 / 14.0},
                                         TextSizeCase{"normal", KTextSize::normal, 1.0},
                                         TextSizeCase{"large", KTextSize::large, 15.0 / 14.0},
                                         TextSizeCase{"system", KTextSize::system, 1.0},
                                         TextSizeCase{"Large", KTextSize::normal, 1.0},
                                         TextSizeCase{"", KTextSize::normal, 1.0},
                                         TextSizeCase{"huge", KTextSize::normal, 1.0},
                                         TextSizeCase{nullptr, KTextSize::normal, 1.0}));

TEST(TextScalerTest, AppliesThePlatformScaleAfterTheUserFactor) {
  const KTextScaler s = textSizeScaler(KTextSize::small, 1.25);
  // The user factor 13 / 15 takes 15 to 13, and the platform's 1.25 takes that to 16.25.
  EXPECT_NEAR(s.scale(15), 1.25 * 13, 1e-9);
  // The platform scale is the first member and the user factor the second; scale() alone could not
  // tell them apart, since the product is the same either way.
  EXPECT_EQ(s, (KTextScaler{1.25, 13.0 / 15.0}));
  EXPECT_FALSE(s == textSizeScaler(KTextSize::small, 1.0));
  EXPECT_EQ(qHash(s), qHash(KTextScaler{1.25, 13.0 / 15.0}));
}

TEST(ThemeMemoTest, EqualKeysGiveTheSameThemeObject) {
  const KivoraTheme& a = kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), false);
  // Read after the first lookup, so the entry for a is already counted. The made-up language names
  // are used by no other test here, which keeps the count at the end exact.
  const int size = kivoraThemeMemoSize();
  EXPECT_EQ(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), false));
  // compact defaults to the opposite of phone, so these are the same key.
  EXPECT_EQ(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), false, true, false));
  EXPECT_EQ(kivoraThemeMemoSize(), size);
  // Each of the five values is part of the key.
  EXPECT_NE(&a, &kivoraTheme(Brightness::light, QStringLiteral("memo-a"), false));
  EXPECT_NE(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-b"), false));
  // The phone flag also turns the default of compact to false, so this key differs from a in two
  // of its values.
  EXPECT_NE(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), true));
  EXPECT_NE(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), false, false));
  EXPECT_NE(&a, &kivoraTheme(Brightness::dark, QStringLiteral("memo-a"), false, std::nullopt, true));
  EXPECT_EQ(kivoraThemeMemoSize(), size + 5);
}

TEST(ThemeTest, CompactDensityFollowsTheStoredSetting) {
  EXPECT_TRUE(kivoraTheme(Brightness::dark, QStringLiteral("en"), false).compactDensity);
  EXPECT_FALSE(kivoraTheme(Brightness::dark, QStringLiteral("en"), false, false).compactDensity);
  EXPECT_FALSE(kivoraTheme(Brightness::dark, QStringLiteral("en"), true).compactDensity);
}

struct FallbackCase {
  const char* language;
  const char* first;
  int length;
};

class FallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackTest, ListStartsWithTheLanguagesFont) {
  const QStringList list = kivoraFontFallback(QString::fromLatin1(GetParam().language));
  ASSERT_EQ(list.size(), GetParam().length);
  EXPECT_EQ(list.first(), QString::fromLatin1(GetParam().first));
  EXPECT_EQ(list.last(), QStringLiteral("Noto Color Emoji"));
  // Every text style of the theme carries the list after its own font.
  const KivoraTheme& theme = kivoraTheme(Brightness::light, QString::fromLatin1(GetParam().language), false);
  EXPECT_EQ(theme.text.bodyMedium.families.mid(1), list);
  EXPECT_EQ(theme.text.headlineMedium.families.first(), QStringLiteral("Sora"));
}

// Korean and simplified Chinese have nine entries led by their own font; Portuguese gets the same
// start and length as Japanese.
INSTANTIATE_TEST_SUITE_P(Languages, FallbackTest,
                         testing::Values(FallbackCase{"ko", "NotoSansKR", 9}, FallbackCase{"zh-Hans", "NotoSansSC", 9},
                                         FallbackCase{"ja", "NotoSansJP", 8}, FallbackCase{"pt", "NotoSansJP", 8}));

TEST(ThemeTest, ContrastChangesOnlyTheOutlineVariant) {
  const KivoraTheme& plain = kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
  const KivoraTheme& strong = kivoraTheme(Brightness::dark, QStringLiteral("en"), false, std::nullopt, true);
  // An 8-bit alpha cannot hold exactly one half, 128 / 255 being about 0.502, hence the wide
  // tolerance.
  EXPECT_NEAR(plain.colors.outlineVariant.alphaF(), 0.5, 0.01);
  EXPECT_NEAR(strong.colors.outlineVariant.alphaF(), 1.0, 1e-6);
  EXPECT_EQ(plain.colors.outlineVariant.rgb(), strong.colors.outlineVariant.rgb());
  KColorScheme a = plain.colors, b = strong.colors;
  a.outlineVariant = b.outlineVariant = QColor();
  EXPECT_EQ(a.primary, b.primary);
  EXPECT_EQ(a.surface, b.surface);
  EXPECT_EQ(a.outline, b.outline);
  EXPECT_EQ(*plain.surfaces, *strong.surfaces);
}

// Colours are written as 0xAARRGGBB, the form that rgba() returns, so the alpha is checked as
// well.
struct SchemeCase {
  Brightness brightness;
  quint32 primary, onSurface, surface, error;
};

class SchemeTest : public testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTest, RolesComeFromThePalette) {
  const SchemeCase& c = GetParam();
  const KivoraTheme& theme = kivoraTheme(c.brightness, QStringLiteral("en"), false);
  EXPECT_EQ(theme.colors.primary.rgba(), c.primary);
  EXPECT_EQ(theme.colors.onSurface.rgba(), c.onSurface);
  EXPECT_EQ(theme.colors.surface.rgba(), c.surface);
  EXPECT_EQ(theme.colors.error.rgba(), c.error);
  // These two roles are held against the surfaces palette and not the table, which ties both
  // halves of the theme together.
  EXPECT_EQ(theme.colors.primaryContainer, theme.surfaces->selected);
  EXPECT_EQ(theme.colors.surfaceContainerHigh, theme.surfaces->high);
}

INSTANTIATE_TEST_SUITE_P(Brightnesses, SchemeTest,
                         testing::Values(SchemeCase{Brightness::dark, 0xFFEFFF91, 0xFFF9F8F0, 0xFF1A2241, 0xFFFFADA5},
                                         SchemeCase{Brightness::light, 0xFF785600, 0xFF1C2845, 0xFFF7F8FC,
                                                    0xFFA32D2D}));

TEST(SurfacesTest, ThemeWithoutPaletteGivesTheDefaultOfItsBrightness) {
  KivoraTheme bare;
  bare.colors.brightness = Brightness::light;
  EXPECT_EQ(KivoraSurfaces::ofTheme(bare), KivoraSurfaces::light());
  bare.colors.brightness = Brightness::dark;
  EXPECT_EQ(KivoraSurfaces::ofTheme(bare), KivoraSurfaces::dark());
  QWidget w;
  KivoraTheme::setFor(&w, &bare);
  EXPECT_EQ(KivoraSurfaces::of(&w), KivoraSurfaces::dark());
}

TEST(SurfacesTest, LerpBlendsEveryColour) {
  const KivoraSurfaces& d = KivoraSurfaces::dark();
  const KivoraSurfaces& l = KivoraSurfaces::light();
  EXPECT_EQ(d.lerp(nullptr, 0.7), d);
  EXPECT_EQ(d.lerp(&l, 0).base.rgba(), d.base.rgba());
  EXPECT_EQ(d.lerp(&l, 1).online.rgba(), l.online.rgba());
  const QColor mid = d.lerp(&l, 0.5).container;
  // The tolerance covers rounding to 8-bit channels: half a step is 0.5 / 255, about 0.00196.
  EXPECT_NEAR(mid.redF(), (d.container.redF() + l.container.redF()) / 2, 0.002);
  EXPECT_NEAR(mid.blueF(), (d.container.blueF() + l.container.blueF()) / 2, 0.002);
}

TEST(MotionTest, ZeroWhenTheUserOrTheDesktopTurnsMotionOff) {
  // Earlier tests may have read the desktop's own setting or a user's.
  KMotion::setUserReduceMotion(false);
  KMotion::setPlatformAnimationsDisabled(false);
  EXPECT_EQ(KMotion::of(nullptr), 180);
  EXPECT_EQ(KMotion::of(nullptr, 240), 240);
  KMotion::setUserReduceMotion(true);
  EXPECT_EQ(KMotion::of(nullptr), 0);
  // Cleared first, so that the zero below can only come from the platform switch.
  KMotion::setUserReduceMotion(false);
  KMotion::setPlatformAnimationsDisabled(true);
  EXPECT_EQ(KMotion::of(nullptr, 240), 0);
  // Leaves both switches off for the tests that run later in the same process.
  KMotion::setPlatformAnimationsDisabled(false);
  EXPECT_EQ(KMotion::of(nullptr), 180);
}

TEST(ContextThemeTest, PhoneMarkerOnlyUnderAPhoneTheme) {
  QWidget root;
  QWidget* child = new QWidget(&root);
  KivoraTheme::setFor(&root, &kivoraTheme(Brightness::dark, QStringLiteral("en"), false));
  EXPECT_FALSE(isMobileTheme(child));
  // A theme set on the child wins over the one above it and does not reach up to the parent.
  KivoraTheme::setFor(child, &kivoraTheme(Brightness::dark, QStringLiteral("en"), true));
  EXPECT_TRUE(isMobileTheme(child));
  EXPECT_FALSE(isMobileTheme(&root));
}

// The colours are 0xRRGGBB; fromRgb() ignores the alpha byte and makes them opaque.
struct ContrastCase {
  quint32 a, b;
  double ratio;
};

class ContrastTest : public testing::TestWithParam<ContrastCase> {};

TEST_P(ContrastTest, MatchesTheWcagVectors) {
  const ContrastCase& c = GetParam();
  EXPECT_NEAR(contrastRatio(QColor::fromRgb(c.a), QColor::fromRgb(c.b)), c.ratio, 0.01);
  EXPECT_NEAR(contrastRatio(QColor::fromRgb(c.b), QColor::fromRgb(c.a)), c.ratio, 0.01);
}

// Black on white gives 1.05 / 0.05 = 21, the highest ratio there is, and equal colours give 1. The
// greys 0x767676 and 0x777777 are one step apart and lie on either side of the 4.5 limit.
INSTANTIATE_TEST_SUITE_P(Vectors, ContrastTest,
                         testing::Values(ContrastCase{0x000000, 0xFFFFFF, 21.0}, ContrastCase{0x767676, 0xFFFFFF, 4.54},
                                         ContrastCase{0x777777, 0xFFFFFF, 4.48}, ContrastCase{0xFFFFFF, 0xFFFFFF, 1.0},
                                         ContrastCase{0x0000FF, 0xFFFFFF, 8.59},
                                         ContrastCase{0xFF0000, 0xFFFFFF, 4.0}));

TEST(ReadableInkTest, KeepsLegibleInkAndStepsTowardsTheBetterExtreme) {
  EXPECT_EQ(readableLabelInk(Qt::black, Qt::white).rgb(), QColor(Qt::black).rgb());
  // On this grey black reaches about 5.3 and white just under 4, so 4.5 can be met in the dark
  // direction alone.
  const QColor grey(0x80, 0x80, 0x80);
  const QColor ink = readableLabelInk(QColor(0x90, 0x90, 0x90), grey);
  EXPECT_GE(contrastRatio(ink, grey), 4.5);
  // Black beats white on mid grey, so the search went darker.
  EXPECT_LT(ink.lightness(), 0x90);
  // A transparent ink counts as the background itself and is replaced.
  const QColor dark(0x1A, 0x22, 0x41);
  const QColor fromClear = readableLabelInk(QColor(0, 0, 0, 0), dark);
  EXPECT_GE(contrastRatio(fromClear, dark), 4.5);
  // A dark tint on a dark surface gets a lighter text.
  const QColor tinted = readableLabelInk(QColor(0x35, 0x42, 0x60), dark);
  EXPECT_GT(tinted.lightness(), QColor(0x35, 0x42, 0x60).lightness());
  EXPECT_GE(contrastRatio(tinted, dark), 4.5);
}

TEST(ReadableInkTest, EveryBackgroundEndsWithALegibleColour) {
  for (int v = 0; v <= 255; v += 17) {
    const QColor bg(v, 255 - v, (v * 7) % 256);
    // Ink equal to the background starts at ratio 1, so each pass has to search. A result always
    // exists: the ratios against black and against white multiply to 21, so the larger one is at
    // least 4.58.
    const QColor ink = readableLabelInk(bg, bg);
    EXPECT_GE(contrastRatio(ink, bg), 4.5) << v;
  }
}

struct RouteCase {
  const char* name;
  uint codePoint;
  bool fill;
};

class RouteIconTest : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteIconTest, MapsNamesExactly) {
  const KIconData icon = routeIcon(QString::fromLatin1(GetParam().name));
  EXPECT_EQ(icon.codePoint(), GetParam().codePoint);
  EXPECT_EQ(icon.family(), GetParam().fill ? kFillFont : kLineFont);
}

// Names are case sensitive: "settings" has its own icon, while "Settings" and the empty name both
// give 0xE921. Two names may share an icon, as safety and privacy do.
INSTANTIATE_TEST_SUITE_P(Names, RouteIconTest,
                         testing::Values(RouteCase{"home", 0xE913, false}, RouteCase{"appInfo", 0xE978, true},
                                         RouteCase{"safety", 0xE94B, false}, RouteCase{"privacy", 0xE94B, false},
                                         RouteCase{"myAccount", 0xE954, false}, RouteCase{"Settings", 0xE921, false},
                                         RouteCase{"settings", 0xE949, false}, RouteCase{"", 0xE921, false}));

TEST(NameStyleTest, StrongAndItalicOnlyForKnownValues) {
  const Json strong = Json{{"name_style", "strong"}};
  const auto s = profileNameStyle(strong, std::nullopt);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->weight, 900);
  EXPECT_EQ(s->size, 0);  // inherits everything else
  KTextStyle base;
  base.size = 17;
  const auto i = profileNameStyle(Json{{"name_style", "italic"}}, base);
  ASSERT_TRUE(i.has_value());
  EXPECT_TRUE(i->italic);
  EXPECT_EQ(i->size, 17);
  // An unknown value gives no style when there is no base; with a base, the base comes back, even
  // when the field is not a string.
  EXPECT_FALSE(profileNameStyle(Json{{"name_style", "bold"}}, std::nullopt).has_value());
  EXPECT_EQ(profileNameStyle(Json{{"name_style", 3}}, base)->size, 17);
}

// The body of the sheet's rule for exactly `selector`; empty when none.
QString sheetRule(const QString& css, const QString& selector) {
  // The brace is part of the search text, so a selector followed by a state such as :hover does
  // not match.
  const QString head = selector + QStringLiteral(" {");
  for (qsizetype at = css.indexOf(head); at >= 0; at = css.indexOf(head, at + 1)) {
    // Skips a hit in the middle of a line, where the selector is only the tail of a longer one. A
    // hit at 0 has no character before it to look at.
    if (at > 0 && css[at - 1] != QLatin1Char('\n')) continue;
    const qsizetype open = at + head.size();
    // Reads to the first closing brace, which is enough because the rules of a style sheet do not
    // nest.
    return css.mid(open, css.indexOf(QLatin1Char('}'), open) - open);
  }
  return {};
}

TEST(StyleSheetTest, CarriesTheThemeColoursAndScaledSizes) {
  const KivoraTheme& theme = kivoraTheme(Brightness::light, QStringLiteral("en"), false);
  const QString css = kivoraStyleSheet(theme, textSizeScaler(KTextSize::large));
  EXPECT_TRUE(css.contains(cssColor(theme.surfaces->field)));
  EXPECT_TRUE(css.contains(QStringLiteral("kivoraRole=\"filled\"")));
  // The filled button's own rule, not a rule of some other control: lime
  // with ink in both brightnesses, 8 px corners, 18 x 11 padding, 38 px in
  // all, and its label 15 at large, 13 at small.
  const QString filled = sheetRule(css, QStringLiteral("QPushButton[kivoraRole=\"filled\"]"));
  ASSERT_FALSE(filled.isEmpty());
  EXPECT_TRUE(filled.contains(QStringLiteral("background-color: #EFFF91;"))) << filled.toStdString();
  EXPECT_TRUE(filled.contains(QStringLiteral("color: #10152B;"))) << filled.toStdString();
  EXPECT_TRUE(filled.contains(QStringLiteral("border-radius: 8px;")));
  // Vertical padding comes first, so with the minimum height below the button is 11 + 16 + 11 = 38
  // high.
  EXPECT_TRUE(filled.contains(QStringLiteral("padding: 11px 18px;")));
  EXPECT_TRUE(filled.contains(QStringLiteral("min-height: 16px;")));
  EXPECT_TRUE(filled.contains(QStringLiteral("font-size: 15px")));
  const QString small = sheetRule(kivoraStyleSheet(theme, textSizeScaler(KTextSize::small)),
                                  QStringLiteral("QPushButton[kivoraRole=\"filled\"]"));
  EXPECT_TRUE(small.contains(QStringLiteral("font-size: 13px"))) << small.toStdString();
  // The dark sheet must repeat the same pair of colours, although the primary of the two themes
  // differs.
  const QString dark = sheetRule(
      kivoraStyleSheet(kivoraTheme(Brightness::dark, QStringLiteral("en"), false), textSizeScaler(KTextSize::large)),
      QStringLiteral("QPushButton[kivoraRole=\"filled\"]"));
  EXPECT_TRUE(dark.contains(QStringLiteral("background-color: #EFFF91;")));
  EXPECT_TRUE(dark.contains(QStringLiteral("color: #10152B;")));
}

}  // namespace
}  // namespace kivora
