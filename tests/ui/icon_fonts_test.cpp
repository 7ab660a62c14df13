/*
 * Checks that four descriptions of the same icons agree: the glyph names in the client's code, its
 * line-to-fill table, the two built font files and the JSON manifest beside them. The font tests
 * share a fixture that loads fonts and manifest afresh, then walk code points and look them up in
 * the manifest as upper-case hex keys. Two further suites need a window instead of the fonts: one
 * resolves icons by theme and window width, the other checks how the phone theme changes an icon's
 * size. A failed assertion in the font fixture's set-up stops the test before its body runs.
 */
#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>
#include "model/json.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_fonts.h"
#include "ui/design/kivora_icons.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"

namespace kivora {
namespace {

using test::KitTest;

using L = KLineGlyph;

// Every line glyph the screens of the design system name directly.
const QList<KLineGlyph>& namedLineGlyphs() {
  // Built by the lambda on the first call and kept for the rest of the run. Route glyphs are
  // appended only if the list lacks them, so a glyph shared by several pages is tested once.
  static const QList<KLineGlyph> glyphs = [] {
    QList<KLineGlyph> out{L::check,       L::info,  L::close,    // toasts
                          L::phone,       L::globe, L::desktop,  // active platforms
                          L::chevronDown,                        // choice rows
                          L::invite,      L::inbox, L::search,  L::shield, L::microphone, L::people,  // mascot scenes
                          L::sparkle};
    for (const char* page :
         {"home",          "friends",  "promote",    "inbox",         "invitations", "voice",    "call",
          "settings",      "profile",  "store",      "learn",         "help",        "safety",   "privacy",
          "family",        "news",     "admin",      "connections",   "activity",    "usage",    "about",
          "guildOverview", "language", "appearance", "notifications", "appBehavior", "sessions", "keybinds",
          "accessibility", "streamer", "logout",     "myAccount",     "anything"}) {
      // A route's icon may have no line glyph; such a page adds nothing here. The page appInfo is
      // not in this list and is checked against the fill font in its own line below.
      const std::optional<KLineGlyph> glyph = routeIcon(QString::fromLatin1(page)).lineGlyph();
      if (glyph && !out.contains(*glyph)) out << *glyph;
    }
    return out;
  }();
  return glyphs;
}

// The fill table read by code point, as the fonts' manifest has it.
std::optional<uint> twinOf(uint lineCodePoint) {
  // The cast takes any number, whether or not the enum names it, so a sweep over a whole range can
  // ask about unnamed code points and gets nullopt where the table has no row.
  const std::optional<KFillGlyph> twin = fillTwin(static_cast<KLineGlyph>(lineCodePoint));
  if (!twin) return std::nullopt;
  return static_cast<uint>(*twin);
}

Json readManifest() {
  QFile f(KivoraFonts::directory() + QStringLiteral("/icon-manifest.json"));
  // A default Json is null and not an object, so a file that cannot be opened is caught by the
  // is_object assertion in SetUp.
  if (!f.open(QIODevice::ReadOnly)) return Json();
  return parseJson(f.readAll());
}

// A glyph is real when the font maps the code point and its outline is not
// empty (a missing glyph maps to index 0, a blank one has no path).
bool hasRealGlyph(const QRawFont& font, uint codePoint) {
  const char32_t ch = codePoint;
  const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&ch, 1));
  // The size is tested first because first() must not be called on an empty list.
  if (indexes.size() != 1 || indexes.first() == 0) return false;
  return !font.pathForGlyph(indexes.first()).boundingRect().isEmpty();
}

class IconFontTest : public testing::Test {
 protected:
  void SetUp() override {
    const QString dir = KivoraFonts::directory();
    // QRawFont reads the file itself and does no font fallback, so a glyph from a system font
    // cannot stand in for one that is absent here.
    line = QRawFont(dir + QStringLiteral("/KivoraLine.ttf"), 24);
    fill = QRawFont(dir + QStringLiteral("/KivoraFill.ttf"), 24);
    ASSERT_TRUE(line.isValid()) << "icon fonts missing in " << dir.toStdString();
    ASSERT_TRUE(fill.isValid());
    manifest = readManifest();
    ASSERT_TRUE(manifest.is_object()) << "icon-manifest.json missing";
  }
  QRawFont line, fill;
  Json manifest;
};

TEST_F(IconFontTest, EveryNamedGlyphIsRealInBothFonts) {
  for (KLineGlyph glyph : namedLineGlyphs()) {
    const uint cp = static_cast<uint>(glyph);
    SCOPED_TRACE(QString::number(cp, 16).toStdString());
    EXPECT_TRUE(hasRealGlyph(line, cp));
    // Where the glyph has a filled twin, the twin is a real glyph too.
    if (auto twin = fillTwin(glyph)) {
      EXPECT_TRUE(hasRealGlyph(fill, static_cast<uint>(*twin)));
    }
  }
  EXPECT_TRUE(hasRealGlyph(fill, routeIcon(QStringLiteral("appInfo")).codePoint()));
}

TEST_F(IconFontTest, FillTableMatchesTheBuiltFonts) {
  // Checks the pairing in both directions: a line glyph with a manifest row must have the same
  // twin in the client, one without a row must have none, and the sweep at the end looks for
  // client rows whose line glyph was not built.
  const Json& table = field(manifest, "fillTable");
  const Json& lineGlyphs = field(manifest, "line");
  const Json& fillGlyphs = field(manifest, "fill");
  ASSERT_TRUE(table.is_object());
  ASSERT_FALSE(lineGlyphs.empty());
  int paired = 0;
  for (auto it = lineGlyphs.begin(); it != lineGlyphs.end(); ++it) {
    // Manifest keys are bare hex, so "E900" reads as 0xE900.
    const uint cp = QString::fromStdString(it.key()).toUInt(nullptr, 16);
    SCOPED_TRACE(it.key());
    EXPECT_TRUE(hasRealGlyph(line, cp));
    const auto row = table.find(it.key());
    const std::optional<uint> twin = twinOf(cp);
    if (row == table.end()) {
      EXPECT_FALSE(twin.has_value()) << "the client fills a glyph the fonts leave unpaired";
      continue;
    }
    ASSERT_TRUE(twin.has_value()) << "the client misses a pair the fonts have";
    EXPECT_EQ(*twin, QString::fromStdString(row->get<std::string>()).toUInt(nullptr, 16));
    // Both glyphs come from the same symbol, so the filled twin shows the
    // same thing.
    const std::string fillKey = QString::number(*twin, 16).toUpper().toStdString();
    // QString::number writes hex digits in lower case while the manifest keys are upper case,
    // hence toUpper above: 0xE90A must be looked up as "E90A", not "e90a".
    ASSERT_TRUE(fillGlyphs.contains(fillKey));
    EXPECT_TRUE(hasRealGlyph(fill, *twin));
    ++paired;
  }
  // Without this count the test would also pass if both sides had lost all their pairs, since each
  // glyph would then leave the loop at the continue.
  EXPECT_GT(paired, 0);
  // No row of the client's table points at a line glyph the fonts lack.
  for (uint cp = 0xE900; cp <= 0xE9FF; ++cp) {
    if (!twinOf(cp)) continue;
    EXPECT_TRUE(lineGlyphs.contains(QString::number(cp, 16).toUpper().toStdString())) << std::hex << cp;
  }
}

TEST(FillTableTest, FirstRowsFollowTheFixedPattern) {
  for (uint cp = 0xE900; cp <= 0xE903; ++cp) EXPECT_EQ(twinOf(cp), cp);
  // This line glyph has no twin, and the fill code points close the gap it leaves. From here the
  // fill side runs one behind: 0xE905 pairs with 0xE904 and 0xE918 with 0xE917.
  EXPECT_FALSE(twinOf(0xE904).has_value());
  for (uint cp = 0xE905; cp <= 0xE918; ++cp) EXPECT_EQ(twinOf(cp), cp - 1);
}

// Every name of the generated header is a real glyph of its font, drawn
// from the Material glyph the header says, and every glyph the font has
// carries a name: code can name all of the fonts and nothing beyond them.
template <typename Glyph, size_t N>
void checkGeneratedNames(const QRawFont& font, const Json& built, const KIconGlyphName<Glyph> (&names)[N]) {
  // A failed ASSERT returns from this helper only, not from the calling test. Both callers have
  // nothing after the call, so no later step runs on a bad manifest.
  ASSERT_TRUE(built.is_object());
  // Equal sizes, a manifest entry for each name and no code point named twice together mean that
  // names and manifest hold the same set of glyphs.
  EXPECT_EQ(built.size(), N);
  QSet<uint> named;
  QSet<QString> symbols;
  for (const KIconGlyphName<Glyph>& n : names) {
    const uint cp = static_cast<uint>(n.glyph);
    SCOPED_TRACE(std::string(n.symbol) + " " + QString::number(cp, 16).toStdString());
    EXPECT_TRUE(hasRealGlyph(font, cp));
    const std::string key = QString::number(cp, 16).toUpper().toStdString();
    EXPECT_EQ(stringAt(built, key.c_str()), QString::fromLatin1(n.material));
    EXPECT_FALSE(named.contains(cp)) << "two names for one glyph";
    EXPECT_FALSE(symbols.contains(QString::fromLatin1(n.symbol))) << "one name for two glyphs";
    named.insert(cp);
    symbols.insert(QString::fromLatin1(n.symbol));
  }
  // The icon fonts sit in the private use area.
  for (uint cp = 0xE000; cp <= 0xF8FF; ++cp) {
    const char32_t ch = cp;
    // The whole range lies below U+10000, so the string is a single UTF-16 unit and at(0) is the
    // full character.
    if (!font.supportsCharacter(QString::fromUcs4(&ch, 1).at(0))) continue;
    EXPECT_TRUE(named.contains(cp)) << "the font has U+" << std::hex << cp << " but no name for it";
  }
}

TEST_F(IconFontTest, EveryGeneratedLineNameIsAGlyphOfTheLineFont) {
  // The array is passed by reference, which lets the template take both the glyph type and the
  // count N from the generated table.
  checkGeneratedNames(line, field(manifest, "line"), kLineGlyphs);
}

TEST_F(IconFontTest, EveryGeneratedFillNameIsAGlyphOfTheFillFont) {
  checkGeneratedNames(fill, field(manifest, "fill"), kFillGlyphs);
}

struct ResolveCase {
  const char* name;
  KIconData icon;
  bool phoneTheme;
  bool wide;
  bool painted;
  // Compared only when painted is false; the painted rows leave it empty.
  KIconData drawn;
};

class AdaptiveIconTest : public KitTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(AdaptiveIconTest, ResolvesByLayout) {
  const ResolveCase& c = GetParam();
  // The theme is set on the same window that resolve is given, so it has to be in place before the
  // call.
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::dark, QStringLiteral("en"), c.phoneTheme));
  if (!c.wide) narrow();
  const KAdaptiveIcon::Resolved r = KAdaptiveIcon::resolve(c.icon, window.get());
  EXPECT_EQ(r.painted.has_value(), c.painted);
  if (!c.painted) {
    EXPECT_EQ(r.font, c.drawn);
  }
}

// A paired glyph fills in a wide window or under the phone theme, and stays a line when neither
// holds. A glyph without a twin stays a line in both. The two painted glyphs are tried wide and
// narrow, and a fill glyph asked for directly is drawn as it is even when narrow.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AdaptiveIconTest,
    testing::Values(ResolveCase{"wideFills", lineIcon(L::settings), false, true, false, fillIcon(KFillGlyph::settings)},
                    ResolveCase{"phoneFills", lineIcon(L::settings), true, false, false,
                                fillIcon(KFillGlyph::settings)},
                    ResolveCase{"narrowStaysLine", lineIcon(L::settings), false, false, false, lineIcon(L::settings)},
                    ResolveCase{"unpairedStaysLineWide", lineIcon(L::menu), false, true, false, lineIcon(L::menu)},
                    ResolveCase{"unpairedStaysLinePhone", lineIcon(L::menu), true, false, false, lineIcon(L::menu)},
                    ResolveCase{"fillNamedDirectly", fillIcon(KFillGlyph::appInfo), false, false, false,
                                fillIcon(KFillGlyph::appInfo)},
                    ResolveCase{"microphonePainted", lineIcon(L::microphone), false, true, true, {}},
                    ResolveCase{"invitePaintedNarrow", lineIcon(L::invite), false, false, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct IconSizeCase {
  double size;
  bool phoneTheme;
  double shown;
};

class IconSizeTest : public KitTest, public testing::WithParamInterface<IconSizeCase> {};

TEST_P(IconSizeTest, NineteenGrowsToTwentyFourOnlyUnderThePhoneTheme) {
  const IconSizeCase& c = GetParam();
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::dark, QStringLiteral("en"), c.phoneTheme));
  // The icon gets the window as its parent, which is why nothing here deletes it.
  auto* icon = new KIcon(
      lineIcon(L::settings), QStringLiteral("settings"), [] {}, KIcon::Options{false, std::nullopt, c.size},
      window.get());
  EXPECT_DOUBLE_EQ(icon->iconSize(), c.shown);
}

// 18 and 20 are the neighbours of 19 and keep their size under the phone theme, so the rule
// matches that one size and not a range around it.
INSTANTIATE_TEST_SUITE_P(Sizes, IconSizeTest,
                         testing::Values(IconSizeCase{19, true, 24}, IconSizeCase{18, true, 18},
                                         IconSizeCase{20, true, 20}, IconSizeCase{19, false, 19}));

}  // namespace
}  // namespace kivora
