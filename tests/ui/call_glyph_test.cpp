// The painted call glyphs: which font icons they replace, and what the
// painters put on the canvas (the slash's clear margin, stretching, the
// always-white handset, the trophy cup and its phone stand-in).
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_symbols.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/call_glyph.h"
#include "ui/kit/icon_theme.h"

namespace kivora::test {
namespace {

// Tests the call glyphs in two ways. A table gives a font and a code point and expects the glyph
// that replaces that icon, or none. The painter tests draw onto small in-memory images and read
// single pixels, whose positions come from the 24-unit grid the glyphs are drawn on, scaled to the
// image. The last tests create the widgets and check which theme and colour they take from their
// parent.
struct GlyphRow {
  const char* name;
  bool fill;
  uint codePoint;
  std::optional<CallGlyphSymbol> symbol;
};

// A code point means nothing without its font, so the flag picks the enum it is cast to. 0xE955 is
// the invite glyph in the line font and the speaker in the fill font; 0xE933 is the microphone in
// the line font and has no call glyph in the fill font.
KIconData iconAt(bool fill, uint codePoint) {
  return fill ? KIconData(static_cast<KFillGlyph>(codePoint)) : KIconData(static_cast<KLineGlyph>(codePoint));
}

class CallGlyphTable : public testing::TestWithParam<GlyphRow> {};

TEST_P(CallGlyphTable, MapsTheIconOfItsFont) {
  const GlyphRow& r = GetParam();
  EXPECT_EQ(CallGlyph::forIcon(iconAt(r.fill, r.codePoint)), r.symbol);
}

using K = CallGlyphKind;
// The name of each row becomes part of the test name, so it must be unique and use just letters,
// digits and underscores. The two last rows expect no symbol, which guards against a mapping that
// is too wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallGlyphTable,
    testing::Values(
        GlyphRow{"line_E933_microphone", false, 0xE933, CallGlyphSymbol{K::microphone, false}},
        GlyphRow{"fill_E930_microphone", true, 0xE930, CallGlyphSymbol{K::microphone, false}},
        GlyphRow{"line_E934_microphone_slashed", false, 0xE934, CallGlyphSymbol{K::microphone, true}},
        GlyphRow{"fill_E931_microphone_slashed", true, 0xE931, CallGlyphSymbol{K::microphone, true}},
        GlyphRow{"line_E957_camera", false, 0xE957, CallGlyphSymbol{K::camera, false}},
        GlyphRow{"line_E90A_camera", false, 0xE90A, CallGlyphSymbol{K::camera, false}},
        GlyphRow{"fill_E909_camera", true, 0xE909, CallGlyphSymbol{K::camera, false}},
        GlyphRow{"fill_E954_camera", true, 0xE954, CallGlyphSymbol{K::camera, false}},
        GlyphRow{"fill_E95D_camera_slashed", true, 0xE95D, CallGlyphSymbol{K::camera, true}},
        GlyphRow{"fill_E95C_flip", true, 0xE95C, CallGlyphSymbol{K::flip, false}},
        GlyphRow{"line_E958_speaker", false, 0xE958, CallGlyphSymbol{K::speaker, false}},
        GlyphRow{"fill_E955_speaker", true, 0xE955, CallGlyphSymbol{K::speaker, false}},
        GlyphRow{"fill_E971_speaker", true, 0xE971, CallGlyphSymbol{K::speaker, false}},
        GlyphRow{"fill_E972_speaker_slashed", true, 0xE972, CallGlyphSymbol{K::speaker, true}},
        GlyphRow{"line_E923_headphones_slashed", false, 0xE923, CallGlyphSymbol{K::headphones, true}},
        GlyphRow{"line_E93F_hangUp", false, 0xE93F, CallGlyphSymbol{K::hangUp, false}},
        GlyphRow{"fill_E93C_hangUp", true, 0xE93C, CallGlyphSymbol{K::hangUp, false}},
        GlyphRow{"fill_E96B_hangUp", true, 0xE96B, CallGlyphSymbol{K::hangUp, false}},
        GlyphRow{"line_E922_headphones", false, 0xE922, CallGlyphSymbol{K::headphones, false}},
        GlyphRow{"fill_E920_headphones", true, 0xE920, CallGlyphSymbol{K::headphones, false}},
        GlyphRow{"line_E955_invite", false, 0xE955, CallGlyphSymbol{K::invite, false}},
        GlyphRow{"fill_E952_invite", true, 0xE952, CallGlyphSymbol{K::invite, false}},
        GlyphRow{"line_E932_chat", false, 0xE932, CallGlyphSymbol{K::chat, false}},
        GlyphRow{"fill_E92F_chat", true, 0xE92F, CallGlyphSymbol{K::chat, false}},
        GlyphRow{"fill_E96E_screen", true, 0xE96E, CallGlyphSymbol{K::screen, false}},
        GlyphRow{"line_E938_screen", false, 0xE938, CallGlyphSymbol{K::screen, false}},
        GlyphRow{"fill_E935_screen", true, 0xE935, CallGlyphSymbol{K::screen, false}},
        GlyphRow{"fill_E969_party", true, 0xE969, CallGlyphSymbol{K::party, false}},
        GlyphRow{"line_E959_close_is_no_call_icon", false, 0xE959, std::nullopt},
        GlyphRow{"fill_E933_is_another_icon", true, 0xE933, std::nullopt}),
    [](const testing::TestParamInfo<GlyphRow>& i) { return std::string(i.param.name); });

TEST(CallGlyphTableEdges, NoIconAndOtherFontsMapToNothing) {
  // No icon at all and an icon without a glyph are different inputs, and both must come back
  // empty.
  EXPECT_EQ(CallGlyph::forIcon(std::nullopt), std::nullopt);
  EXPECT_EQ(CallGlyph::forIcon(KIconData()), std::nullopt);
}

// Fills the whole image first: the memory of a new QImage is uninitialised, and the pixel checks
// need a known background.
QImage canvas(QSize size, QColor background) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  return image;
}

TEST(CallGlyphPainter, SlashLeavesAClearMarginOverTheBackground) {
  const QColor button(20, 90, 200);
  QImage plain = canvas(QSize(96, 96), button);
  QImage slashed = canvas(QSize(96, 96), button);
  {
    // The inner block destroys the painter, which ends painting before the pixels are read.
    QPainter p(&plain);
    CallGlyph::paint(p, QRectF(0, 0, 96, 96), K::microphone, false, Qt::white);
  }
  {
    QPainter p(&slashed);
    CallGlyph::paint(p, QRectF(0, 0, 96, 96), K::microphone, true, Qt::white);
  }
  // The capsule's left edge at (9, 11.5) on the grid lies 1.8 units from
  // the diagonal: drawn without the slash, the button shows through with it.
  const QPoint gap(36, 46);
  // At 96 px a grid unit is 4 px, so (9, 11.5) is pixel (36, 46). The button's red is 20, so a
  // value above 200 can only come from the white glyph.
  EXPECT_GT(qRed(plain.pixel(gap)), 200);
  // An exact match is asked for: a softened remainder of the capsule's edge would already fail it.
  EXPECT_EQ(slashed.pixelColor(gap).rgb(), button.rgb());
  // The slash itself is drawn on the diagonal, in the glyph colour.
  EXPECT_GT(qRed(slashed.pixel(48, 48)), 200);
  // Without the slash the centre shows the button, since the capsule is an outline. That proves
  // the white pixel above comes from the slash.
  EXPECT_EQ(plain.pixelColor(48, 48).rgb(), button.rgb());
}

TEST(CallGlyphPainter, ANonSquareBoxStretchesTheGlyph) {
  QImage wide = canvas(QSize(48, 24), Qt::black);
  {
    QPainter p(&wide);
    CallGlyph::paint(p, QRectF(0, 0, 48, 24), K::microphone, false, Qt::white);
  }
  // The foot line (8, 22)-(16, 22) spans x 16..32 when stretched twice.
  EXPECT_GT(qRed(wide.pixel(28, 22)), 128);
  EXPECT_LT(qRed(wide.pixel(12, 22)), 64);
}

TEST(CallGlyphPainter, EveryKindPaintsSomething) {
  // The kinds are listed by hand, so a new one is not covered until it is added here.
  for (K kind : {K::microphone, K::camera, K::flip, K::speaker, K::headphones, K::hangUp, K::invite, K::chat,
                 K::screen, K::party}) {
    // On a transparent canvas a pixel with some alpha must have been painted, so counting needs no
    // colour to compare with.
    QImage image = canvas(QSize(48, 48), Qt::transparent);
    {
      QPainter p(&image);
      CallGlyph::paint(p, QRectF(0, 0, 48, 48), kind, false, Qt::white);
    }
    int inked = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    // More than 40 of the 2304 pixels must be inked, which a stray dot would not reach. The number
    // of the kind is printed on failure because the loop runs inside one test.
    EXPECT_GT(inked, 40) << static_cast<int>(kind);
  }
}

TEST(CallSymbolPainter, HangUpIsAlwaysWhite) {
  QImage image = canvas(QSize(28, 28), Qt::black);
  {
    QPainter p(&image);
    // This painter takes no colour. At 28 px a grid unit is 28 / 24 px, so (2.5, 14) rounds to
    // pixel (3, 16), and (12, 15) falls at (14, 17.5), read at row 17.
    paintCallHangUp(p, QRectF(0, 0, 28, 28));
  }
  // Inside the handset's left grip, (2, 14) on the grid.
  EXPECT_EQ(image.pixelColor(qRound(2.5 * 28 / 24.0), qRound(14 * 28 / 24.0)).rgb(), QColor(Qt::white).rgb());
  // Its inner arch stays empty, (12, 15).
  EXPECT_EQ(image.pixelColor(14, 17).rgb(), QColor(Qt::black).rgb());
}

TEST(CallSymbolPainter, TrophyCupInItsColour) {
  QImage image = canvas(QSize(48, 48), Qt::black);
  {
    QPainter p(&image);
    // At 48 px a grid unit is 2 px: the middle of the top edge (12, 4) is pixel (24, 8), the foot
    // (12, 21) is (24, 42) and the inside of the cup (12, 9) is (24, 18).
    paintCallSymbol(p, QRectF(0, 0, 48, 48), QColor(255, 0, 0));
  }
  // The cup's top edge (7..17, 4) and the foot (8..16, 21).
  EXPECT_GT(qRed(image.pixel(24, 8)), 150);
  EXPECT_GT(qRed(image.pixel(24, 42)), 150);
  // White would pass the check on red as well, so green has to be zero to show that the given
  // colour was used.
  EXPECT_EQ(qGreen(image.pixel(24, 8)), 0);
  // The cup is not filled.
  EXPECT_EQ(image.pixelColor(24, 18).rgb(), QColor(Qt::black).rgb());
}

class CallSymbolView : public KitTest {};

TEST_F(CallSymbolView, PaintedOnTheDesktopFontIconOnThePhone) {
  auto* symbol = new CallSymbol(20, std::nullopt, window.get());
  EXPECT_TRUE(symbol->painted());
  EXPECT_EQ(symbol->size(), QSize(20, 20));
  auto* phone = new QWidget(window.get());
  // The phone theme is set on the parent before the symbol is made in it, so the two symbols share
  // a window but see different themes.
  KivoraTheme::setFor(phone, &kivoraTheme(Brightness::dark, QStringLiteral("en"), true));
  auto* onPhone = new CallSymbol(20, QColor(Qt::red), phone);
  EXPECT_FALSE(onPhone->painted());
  EXPECT_EQ(onPhone->effectiveColor(), QColor(Qt::red));
}

TEST_F(CallSymbolView, ColourDefaultsToTheIconTheme) {
  auto* holder = new QWidget(window.get());
  setIconTheme(holder, QColor(1, 2, 3));
  // Without a colour of its own the symbol takes the one set on its parent. The test above shows
  // that a given colour is used as it is.
  auto* symbol = new CallSymbol(20, std::nullopt, holder);
  EXPECT_EQ(symbol->effectiveColor(), QColor(1, 2, 3));
  auto* hangUp = new CallHangUp(window.get());
  EXPECT_EQ(hangUp->size(), QSize(28, 28));
}

}  // namespace
}  // namespace kivora::test
