#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QRawFont>
#include "kit_fixture.h"
#include "model/json.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_fonts.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"

namespace kivora {
namespace {

using test::KitTest;

// Every line glyph the screens of the design system name directly.
const QList<uint>& namedLineGlyphs() {
  static const QList<uint> glyphs = [] {
    QList<uint> out{0xE90B, 0xE929, 0xE959,                          // toasts
                    0xE93E, 0xE91F, 0xE936,                          // active platforms
                    0xE90E,                                          // choice rows
                    0xE955, 0xE928, 0xE947, 0xE94B, 0xE933, 0xE956,  // mascot scenes
                    0xE94F};
    for (const char* page : {"home", "friends", "promote", "inbox", "invitations", "voice", "call", "settings",
                             "profile", "store", "learn", "help", "safety", "privacy", "family", "news", "admin",
                             "connections", "activity", "usage", "about", "guildOverview", "language", "appearance",
                             "notifications", "appBehavior", "sessions", "keybinds", "accessibility", "streamer",
                             "logout", "myAccount", "anything"}) {
      const KIconData icon = routeIcon(QString::fromLatin1(page));
      if (icon.family == kLineFont && !out.contains(icon.codePoint)) out << icon.codePoint;
    }
    return out;
  }();
  return glyphs;
}

Json readManifest() {
  QFile f(KivoraFonts::directory() + QStringLiteral("/icon-manifest.json"));
  if (!f.open(QIODevice::ReadOnly)) return Json();
  return parseJson(f.readAll());
}

// A glyph is real when the font maps the code point and its outline is not
// empty (a missing glyph maps to index 0, a blank one has no path).
bool hasRealGlyph(const QRawFont& font, uint codePoint) {
  const char32_t ch = codePoint;
  const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&ch, 1));
  if (indexes.size() != 1 || indexes.first() == 0) return false;
  return !font.pathForGlyph(indexes.first()).boundingRect().isEmpty();
}

class IconFontTest : public testing::Test {
 protected:
  void SetUp() override {
    const QString dir = KivoraFonts::directory();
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
  for (uint cp : namedLineGlyphs()) {
    SCOPED_TRACE(QString::number(cp, 16).toStdString());
    EXPECT_TRUE(hasRealGlyph(line, cp));
    // Where the glyph has a filled twin, the twin is a real glyph too.
    if (auto twin = fillTwin(cp)) EXPECT_TRUE(hasRealGlyph(fill, *twin));
  }
  EXPECT_TRUE(hasRealGlyph(fill, routeIcon(QStringLiteral("appInfo")).codePoint));
}

TEST_F(IconFontTest, FillTableMatchesTheBuiltFonts) {
  const Json& table = field(manifest, "fillTable");
  const Json& lineGlyphs = field(manifest, "line");
  const Json& fillGlyphs = field(manifest, "fill");
  ASSERT_TRUE(table.is_object());
  ASSERT_FALSE(lineGlyphs.empty());
  int paired = 0;
  for (auto it = lineGlyphs.begin(); it != lineGlyphs.end(); ++it) {
    const uint cp = QString::fromStdString(it.key()).toUInt(nullptr, 16);
    SCOPED_TRACE(it.key());
    EXPECT_TRUE(hasRealGlyph(line, cp));
    const auto row = table.find(it.key());
    const std::optional<uint> twin = fillTwin(cp);
    if (row == table.end()) {
      EXPECT_FALSE(twin.has_value()) << "the client fills a glyph the fonts leave unpaired";
      continue;
    }
    ASSERT_TRUE(twin.has_value()) << "the client misses a pair the fonts have";
    EXPECT_EQ(*twin, QString::fromStdString(row->get<std::string>()).toUInt(nullptr, 16));
    // Both glyphs come from the same symbol, so the filled twin shows the
    // same thing.
    const std::string fillKey = QString::number(*twin, 16).toUpper().toStdString();
    ASSERT_TRUE(fillGlyphs.contains(fillKey));
    EXPECT_TRUE(hasRealGlyph(fill, *twin));
    ++paired;
  }
  EXPECT_GT(paired, 0);
  // No row of the client's table points at a line glyph the fonts lack.
  for (uint cp = 0xE900; cp <= 0xE9FF; ++cp) {
    if (!fillTwin(cp)) continue;
    EXPECT_TRUE(lineGlyphs.contains(QString::number(cp, 16).toUpper().toStdString())) << std::hex << cp;
  }
}

TEST(FillTableTest, FirstRowsFollowTheFixedPattern) {
  for (uint cp = 0xE900; cp <= 0xE903; ++cp) EXPECT_EQ(fillTwin(cp), cp);
  EXPECT_FALSE(fillTwin(0xE904).has_value());
  for (uint cp = 0xE905; cp <= 0xE918; ++cp) EXPECT_EQ(fillTwin(cp), cp - 1);
}

struct ResolveCase {
  const char* name;
  KIconData icon;
  bool phoneTheme;
  bool wide;
  bool painted;
  KIconData drawn;
};

class AdaptiveIconTest : public KitTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(AdaptiveIconTest, ResolvesByLayout) {
  const ResolveCase& c = GetParam();
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::dark, QStringLiteral("en"), c.phoneTheme));
  if (!c.wide) narrow();
  const KAdaptiveIcon::Resolved r = KAdaptiveIcon::resolve(c.icon, window.get());
  EXPECT_EQ(r.painted.has_value(), c.painted);
  if (!c.painted) EXPECT_EQ(r.font, c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AdaptiveIconTest,
    testing::Values(ResolveCase{"wideFills", lineIcon(0xE949), false, true, false, fillIcon(0xE946)},
                    ResolveCase{"phoneFills", lineIcon(0xE949), true, false, false, fillIcon(0xE946)},
                    ResolveCase{"narrowStaysLine", lineIcon(0xE949), false, false, false, lineIcon(0xE949)},
                    ResolveCase{"unpairedStaysLineWide", lineIcon(0xE904), false, true, false, lineIcon(0xE904)},
                    ResolveCase{"unpairedStaysLinePhone", lineIcon(0xE904), true, false, false, lineIcon(0xE904)},
                    ResolveCase{"fillNamedDirectly", fillIcon(0xE978), false, false, false, fillIcon(0xE978)},
                    ResolveCase{"microphonePainted", lineIcon(0xE933), false, true, true, {}},
                    ResolveCase{"invitePaintedNarrow", lineIcon(0xE955), false, false, true, {}}),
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
  auto* icon = new KIcon(lineIcon(0xE949), QStringLiteral("settings"), [] {}, KIcon::Options{false, std::nullopt, c.size},
                         window.get());
  EXPECT_DOUBLE_EQ(icon->iconSize(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconSizeTest,
                         testing::Values(IconSizeCase{19, true, 24}, IconSizeCase{18, true, 18},
                                         IconSizeCase{20, true, 20}, IconSizeCase{19, false, 19}));

}  // namespace
}  // namespace kivora
