/*
 * Builds complete themes from a small key and decides which one a widget sees. A request is turned
 * into a key and looked up in a process-wide memo; on a miss the colour scheme, typography and
 * component sizes are built in that order and stored. Callers get references into the memo, and
 * widgets or the application keep only plain pointers to themes. Text styles become fonts
 * separately, through a cached filter of the family list that is emptied when the installed fonts
 * change.
 */
#include "ui/design/kivora_theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QHashFunctions>
#include <QWidget>
#include <memory>

namespace kivora {

namespace {

QColor schemeColour(quint32 v) { return QColor::fromRgba(v); }
// Replaces the colour's alpha instead of multiplying it, so the result does not depend on how
// opaque the input was.
QColor themeAlpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}

// setFor writes and KivoraTheme::of reads this dynamic property, so both must use the same name.
constexpr const char* kThemeProperty = "kivoraTheme";

// Not owned. It stays null until application() fills in a default or setApplication() is called.
const KivoraTheme* applicationTheme = nullptr;

KColorScheme buildScheme(Brightness b, const KivoraSurfaces& s, bool contrast) {
  const bool dark = b == Brightness::dark;
  KColorScheme c;
  c.brightness = b;
  c.primary = schemeColour(dark ? 0xFFEFFF91 : 0xFF785600);
  c.onPrimary = c.onSecondary = c.onError = schemeColour(dark ? 0xFF10152B : 0xFFFAF8EF);
  c.secondary = schemeColour(dark ? 0xFF8CE9E0 : 0xFF21646F);
  c.error = schemeColour(dark ? 0xFFFFADA5 : 0xFFA32D2D);
  c.errorContainer = schemeColour(0xFFB32635);
  c.onErrorContainer = schemeColour(0xFFFAF8EF);
  c.surface = s.base;
  c.onSurface = schemeColour(dark ? 0xFFF9F8F0 : 0xFF1C2845);
  c.onSurfaceVariant = schemeColour(dark ? 0xFFC0C7DF : 0xFF465572);
  c.primaryContainer = c.secondaryContainer = s.selected;
  c.onPrimaryContainer = c.onSecondaryContainer = schemeColour(dark ? 0xFFF9F8F0 : 0xFF1C2845);
  c.surfaceContainerLowest = s.lowest;
  c.surfaceContainerLow = s.low;
  c.surfaceContainer = s.container;
  c.surfaceContainerHigh = s.high;
  c.surfaceContainerHighest = s.highest;
  c.outline = schemeColour(dark ? 0xFF7B8D9A : 0xFF66747C);
  // High contrast draws the line colour fully opaque; otherwise it is half transparent and lets
  // the surface beneath show through.
  c.outlineVariant = themeAlpha(s.line, contrast ? 1.0 : 0.5);
  return c;
}

KTextStyle style(const QString& font, const QStringList& fallback, double size, int weight, QColor color) {
  KTextStyle t;
  // Order is priority: Qt tries the style's own font first and goes down the fallbacks only for
  // characters it lacks.
  t.families = QStringList{font} + fallback;
  t.size = size;
  t.weight = weight;
  t.color = color;
  return t;
}

KTypography buildTypography(const KColorScheme& c, const QStringList& fallback, bool phone) {
  const QString text = QStringLiteral("SourceSans3");
  const QString heading = QStringLiteral("Sora");
  KTypography t;
  // The Material base scale, in the text font.
  t.displayLarge = style(text, fallback, 57, 400, c.onSurface);
  t.displayMedium = style(text, fallback, 45, 400, c.onSurface);
  t.displaySmall = style(text, fallback, 36, 400, c.onSurface);
  t.headlineLarge = style(text, fallback, 32, 400, c.onSurface);
  t.headlineSmall = style(text, fallback, 24, 400, c.onSurface);
  t.titleSmall = style(text, fallback, 14, 500, c.onSurface);
  t.bodyLarge = style(text, fallback, 16, 400, c.onSurface);
  t.labelLarge = style(text, fallback, 14, 500, c.onSurface);
  t.labelMedium = style(text, fallback, 12, 500, c.onSurface);
  t.labelSmall = style(text, fallback, 11, 500, c.onSurface);
  // The five roles the design replaces; regular weight leaves weight unset.
  t.headlineMedium = style(heading, fallback, 32, 600, c.onSurface);
  t.titleLarge = style(heading, fallback, phone ? 20 : 21, 600, c.onSurface);
  t.titleMedium = style(text, fallback, phone ? 16 : 17, 600, c.onSurface);
  // Weight 0 makes KTextStyle::font skip setWeight, so the font keeps its default weight. Body
  // text is larger on the phone (16 against 15), while titles are smaller.
  t.bodyMedium = style(text, fallback, phone ? 16 : 15, 0, c.onSurface);
  t.bodySmall = style(text, fallback, 14, 0, c.onSurfaceVariant);
  return t;
}

KComponentMetrics buildComponents(bool phone) {
  KComponentMetrics m;
  // The desktop sizes are the struct's defaults, so only the phone's differences are listed below;
  // filledMinHeight, for instance, goes from 38 to 44. A changed default also reaches the phone
  // wherever it is not overridden here.
  if (!phone) return m;
  m.listTitleSize = 16;
  m.listSubtitleSize = 13;
  m.listMinHeight = 52;
  m.tabLabelSize = 16;
  m.filledMinHeight = 44;
  m.filledLabelSize = 16;
  m.textButtonMinHeight = 44;
  m.textButtonLabelSize = 16;
  m.outlinedMinHeight = 44;
  m.iconButtonMin = 44;
  m.buttonDisabledColors = false;
  m.phoneSwitch = true;
  m.padTapTargets = true;
  return m;
}

std::unique_ptr<KivoraTheme> buildKivoraTheme(const KivoraTheme::Key& key) {
  auto theme = std::make_unique<KivoraTheme>();
  theme->key = key;
  theme->fontFallback = kivoraFontFallback(key.language);
  const KivoraSurfaces& s = key.brightness == Brightness::dark ? KivoraSurfaces::dark() : KivoraSurfaces::light();
  theme->colors = buildScheme(key.brightness, s, key.contrast);
  theme->surfaces = s;
  theme->mobileMarker = key.phone;
  theme->compactDensity = key.compact;
  // Must follow the colours and the fallback list, because each text style copies its colour and
  // families from them.
  theme->text = buildTypography(theme->colors, theme->fontFallback, key.phone);
  theme->components = buildComponents(key.phone);
  const KColorScheme& c = theme->colors;
  theme->iconColor = c.onSurfaceVariant;
  theme->dividerColor = c.outlineVariant;
  theme->focusColor = themeAlpha(c.secondary, 0.30);
  theme->hoverColor = s.highest;
  theme->highlightColor = s.selected;
  theme->disabledColor = themeAlpha(c.onSurface, 0.38);
  theme->cursorColor = c.primary;
  theme->selectionColor = themeAlpha(c.primary, 0.25);
  return theme;
}

// The map holds pointers, so growing it moves the pointers and not the themes; references handed
// out earlier stay valid. Nothing here removes an entry.
QHash<KivoraTheme::Key, std::shared_ptr<const KivoraTheme>>& memo() {
  static QHash<KivoraTheme::Key, std::shared_ptr<const KivoraTheme>> themes;
  return themes;
}

}  // namespace

QStringList qtFontFamilies(const QStringList& families) {
  // Every text style asks this for every widget it styles, and each family
  // lookup goes through fontconfig's alias resolution, so the answers are
  // kept until the set of installed fonts changes (the text fonts arrive
  // from a worker thread after the first paint).
  static QHash<QStringList, QStringList> known;
  static bool watching = false;
  // The connection needs an application object, so it is made on the first call that finds one,
  // and only once.
  if (!watching && qGuiApp) {
    watching = true;
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { known.clear(); });
  }
  if (const auto it = known.constFind(families); it != known.constEnd()) return *it;
  // Qt takes spaces and digits (emoji base characters) from an emoji font
  // named in the list; emoji still resolve through the system's fallback.
  // Families this system lacks (the Windows ones) are left out too: Qt
  // would otherwise take common characters from whatever stands in for them.
  QStringList out;
  for (const QString& f : families) {
    if (f.contains(QLatin1String("Emoji"))) continue;
    const QString real = QFont::substitute(f);
    // The name is kept as given, even when only its substitute is installed. SourceSans3 stays in
    // even while missing, so text styles already name it when it is loaded later.
    if (QFontDatabase::hasFamily(real) || QFontDatabase::hasFamily(f) || f == QLatin1String("SourceSans3")) out << f;
  }
  // Without an application object nothing would tell us of new fonts.
  if (watching) known.insert(families, out);
  return out;
}

QFont KTextStyle::font(const KTextScaler& scaler) const {
  QFont f;
  if (!families.isEmpty()) f.setFamilies(qtFontFamilies(families));
  // Qt accepts only pixel sizes above zero, hence the floor of 1. A scaled size of 18.75 becomes
  // 19. The style's colour is not part of the font and has to be applied separately.
  f.setPixelSize(qMax(1, qRound(scaler.scale(size))));
  if (weight > 0) f.setWeight(static_cast<QFont::Weight>(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setItalic(italic);
  return f;
}

size_t qHash(const KivoraTheme::Key& key, size_t seed) noexcept {
  // Has to agree with Key's equality: a field added to Key but not mixed in here only costs
  // collisions, but one mixed in and not compared would break lookups.
  return qHashMulti(seed, static_cast<int>(key.brightness), key.language, key.contrast, key.compact, key.phone);
}

QStringList kivoraFontFallback(const QString& language) {
  QStringList list;
  // The language's own font goes first because Chinese, Japanese and Korean share code points
  // whose shapes differ. For "ko" the list starts KR, JP, SC, KR; the repeat changes nothing, as
  // the first position wins. Matching is exact, so any other tag starts with JP.
  if (language == QLatin1String("ko")) list << QStringLiteral("NotoSansKR");
  if (language == QLatin1String("zh-Hans")) list << QStringLiteral("NotoSansSC");
  list << QStringLiteral("NotoSansJP") << QStringLiteral("NotoSansSC") << QStringLiteral("NotoSansKR")
       << QStringLiteral("Microsoft YaHei UI") << QStringLiteral("Malgun Gothic") << QStringLiteral("Segoe UI Emoji")
       << QStringLiteral("Segoe UI Symbol") << QStringLiteral("Noto Color Emoji");
  return list;
}

const KivoraTheme& kivoraTheme(Brightness brightness, const QString& language, bool phone, std::optional<bool> compact,
                               bool contrast) {
  // The default for compact is resolved before the lookup, so a desktop request without it and one
  // passing true share a single entry.
  const KivoraTheme::Key key{brightness, language, contrast, compact.value_or(!phone), phone};
  auto& themes = memo();
  auto it = themes.find(key);
  if (it == themes.end()) it = themes.insert(key, buildKivoraTheme(key));
  return **it;
}

int kivoraThemeMemoSize() { return static_cast<int>(memo().size()); }

const KivoraTheme& KivoraTheme::of(const QWidget* context) {
  // The nearest widget with the property wins, and a null context skips the loop. The walk also
  // crosses from a dialog to its parent widget, so a dialog takes on the theme of the view that
  // owns it.
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant v = w->property(kThemeProperty);
    if (v.isValid()) return *reinterpret_cast<const KivoraTheme*>(v.value<quintptr>());
  }
  return application();
}

void KivoraTheme::setFor(QWidget* subtree, const KivoraTheme* theme) {
  // Themes set here must outlive the widget: memoised themes live for the
  // process, hand-made ones are the caller's to keep.
  subtree->setProperty(kThemeProperty, theme ? QVariant::fromValue(reinterpret_cast<quintptr>(theme)) : QVariant());
}

const KivoraTheme& KivoraTheme::application() {
  // Until a theme is set, the dark English desktop one is built on first use and remembered.
  if (!applicationTheme) applicationTheme = &kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
  return *applicationTheme;
}

// Keeps only the address, so the theme must live as long as it is in force; a temporary would
// leave a dangling pointer. No widget is told of the change from here.
void KivoraTheme::setApplication(const KivoraTheme& theme) { applicationTheme = &theme; }

bool isMobileTheme(const QWidget* context) { return KivoraTheme::of(context).mobileMarker; }

}  // namespace kivora
