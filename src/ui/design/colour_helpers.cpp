/*
 * Combines colour arithmetic with lookups that turn user or route data into something to draw.
 * Luminance feeds the contrast ratio, and readableLabelInk uses that ratio with blendOver to
 * settle on a label colour. The decoration functions resolve an effect or theme through the
 * AppContext found from the widget and come back empty when there is none. For a theme,
 * builtInDecorationId then tells built-in art from other addresses.
 */
#include "ui/design/colour_helpers.h"

#include <QHash>
#include <QUrl>
#include "services/cosmetics/decor_art_map.h"
#include "ui/design/kivora_context.h"

#include <cmath>
#include "ui/design/kivora_surfaces.h"

namespace kivora {

namespace {
// Undoes the sRGB transfer curve for a component from 0 to 1, because luminance has to be summed
// in linear light.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

double relativeLuminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter. The result runs from 1 for equal colours to 1.05 /
// 0.05 = 21 for black and white. Alpha is ignored, so a translucent colour has to be blended
// first.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blendOver(const QColor& fg, const QColor& bg) {
  const double a = fg.alphaF();
  const double ba = bg.alphaF();
  const double outA = a + ba * (1 - a);
  // Two fully transparent colours would otherwise divide by zero in mix.
  if (outA <= 0) return QColor(0, 0, 0, 0);
  // Half-transparent black over opaque white gives outA = 1 and a channel of 0 * 0.5 + 1 * 1 * 0.5
  // = 0.5.
  auto mix = [&](double f, double b) { return (f * a + b * ba * (1 - a)) / outA; };
  return QColor::fromRgbF(static_cast<float>(mix(fg.redF(), bg.redF())),
                          static_cast<float>(mix(fg.greenF(), bg.greenF())),
                          static_cast<float>(mix(fg.blueF(), bg.blueF())), static_cast<float>(outA));
}

QColor readableLabelInk(const QColor& ink, const QColor& background) {
  const QColor candidate = blendOver(ink, background);
  if (contrastRatio(candidate, background) >= 4.5) return candidate;
  const QColor black(0, 0, 0), white(255, 255, 255);
  // The ratios against black and white multiply to 21, so the larger is at least about 4.58 and
  // the chosen target meets the 4.5 limit.
  const QColor target = contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
  // Moves towards the target in steps of 5% and stops at the first that is readable, which keeps
  // as much of the original ink as the steps allow.
  for (int i = 1; i <= 20; ++i) {
    const QColor step = lerpColor(candidate, target, i / 20.0);
    if (contrastRatio(step, background) >= 4.5) return step;
  }
  return target;
}

std::optional<KTextStyle> profileNameStyle(const Json& user, std::optional<KTextStyle> style) {
  const QString nameStyle = stringAt(user, "name_style");
  if (nameStyle == QLatin1String("strong")) {
    // Without a style to build on, a blank one carries just the weight. A name_style other than
    // "strong" or "italic" returns the caller's style as it came, even if that is none.
    KTextStyle s = style.value_or(KTextStyle{{}, 0, 0, QColor(), 0, false});
    s.weight = 900;
    return s;
  }
  if (nameStyle == QLatin1String("italic")) {
    KTextStyle s = style.value_or(KTextStyle{{}, 0, 0, QColor(), 0, false});
    s.italic = true;
    return s;
  }
  return style;
}

QString profileExtraEffectArt(const QWidget* context, const Json& user, const QString& shownDecoration) {
  const QString effect = stringAt(field(user, "decorations"), "effect");
  // An effect equal to the decoration already shown gives no art, so it does not appear a second
  // time.
  if (effect.isEmpty() || effect == shownDecoration) return {};
  const AppContext* app = KivoraContext::find(context);
  return app ? app->decorArt(effect) : QString();
}

// Accepts "decor:fox" as well as an address whose path ends in "/static/decor/fox.png"; both give
// "fox", provided the built-in table has that id.
std::optional<QString> builtInDecorationId(const QString& address) {
  QString id;
  if (address.startsWith(QLatin1String("decor:"))) {
    id = address.mid(6);
  } else {
    // Taking only the path drops a query, so "fox.png?v=2" is still recognised.
    const QString path = QUrl(address).path();
    const QString marker = QStringLiteral("/static/decor/");
    const qsizetype at = path.lastIndexOf(marker);
    if (at < 0 || !path.endsWith(QLatin1String(".png"))) return std::nullopt;
    id = path.mid(at + marker.size());
    id.chop(4);
    // Art in a subfolder, such as "/static/decor/a/fox.png", leaves "a/fox" here and is not a
    // built-in id.
    if (id.contains(QLatin1Char('/'))) return std::nullopt;
  }
  if (id.isEmpty()) return std::nullopt;
  static const QHash<QString, QString> builtIn = proceduralDecorArt();
  if (!builtIn.contains(id)) return std::nullopt;
  return id;
}

std::optional<ProfileThemeBanner> profileThemeBanner(const QWidget* context, const Json& decorations) {
  // A value that is not an object reads as empty through stringAt.
  const QString theme = stringAt(decorations, "theme");
  if (theme.isEmpty()) return std::nullopt;
  const AppContext* app = KivoraContext::find(context);
  const QString art = app ? app->decorArt(theme) : QString();
  // An empty art address gives no id here and fails the next test too, so a theme without art ends
  // with no banner.
  if (auto id = builtInDecorationId(art)) return ProfileThemeBanner{art, id};
  if (!art.isEmpty()) return ProfileThemeBanner{art, std::nullopt};
  return std::nullopt;
}

KIconData routeIcon(const QString& name) {
  using L = KLineGlyph;
  static const QHash<QString, KLineGlyph> line{
      {QStringLiteral("home"), L::home},
      {QStringLiteral("friends"), L::people},
      {QStringLiteral("promote"), L::megaphone},
      {QStringLiteral("inbox"), L::inbox},
      {QStringLiteral("invitations"), L::mail},
      {QStringLiteral("voice"), L::headphones},
      {QStringLiteral("call"), L::phone},
      {QStringLiteral("settings"), L::settings},
      {QStringLiteral("profile"), L::person},
      {QStringLiteral("store"), L::store},
      {QStringLiteral("learn"), L::learn},
      {QStringLiteral("help"), L::help},
      {QStringLiteral("safety"), L::shield},
      {QStringLiteral("privacy"), L::shield},
      {QStringLiteral("family"), L::family},
      {QStringLiteral("news"), L::megaphone},
      {QStringLiteral("admin"), L::crown},
      {QStringLiteral("connections"), L::connections},
      {QStringLiteral("activity"), L::game},
      {QStringLiteral("usage"), L::clock},
      {QStringLiteral("about"), L::info},
      {QStringLiteral("guildOverview"), L::info},
      {QStringLiteral("language"), L::translate},
      {QStringLiteral("appearance"), L::palette},
      {QStringLiteral("notifications"), L::notifications},
      {QStringLiteral("appBehavior"), L::desktop},
      {QStringLiteral("sessions"), L::desktop},
      {QStringLiteral("keybinds"), L::keyboard},
      {QStringLiteral("accessibility"), L::accessibility},
      {QStringLiteral("streamer"), L::broadcast},
      {QStringLiteral("logout"), L::logout},
      {QStringLiteral("myAccount"), L::account},
  };
  // This name is the one that uses a filled glyph, so it is handled before the table of line
  // glyphs. Names missing from the table get the hash glyph.
  if (name == QLatin1String("appInfo")) return fillIcon(KFillGlyph::appInfo);
  return lineIcon(line.value(name, L::hash));
}

}  // namespace kivora
