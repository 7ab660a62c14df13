#include "ui/design/colour_helpers.h"

#include <QHash>
#include <QUrl>
#include "services/cosmetics/decor_art_map.h"
#include "ui/design/kivora_context.h"

#include <cmath>
#include "ui/design/kivora_surfaces.h"

namespace kivora {

namespace {
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

double relativeLuminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blendOver(const QColor& fg, const QColor& bg) {
  const double a = fg.alphaF();
  const double ba = bg.alphaF();
  const double outA = a + ba * (1 - a);
  if (outA <= 0) return QColor(0, 0, 0, 0);
  auto mix = [&](double f, double b) { return (f * a + b * ba * (1 - a)) / outA; };
  return QColor::fromRgbF(static_cast<float>(mix(fg.redF(), bg.redF())), static_cast<float>(mix(fg.greenF(), bg.greenF())),
                          static_cast<float>(mix(fg.blueF(), bg.blueF())), static_cast<float>(outA));
}

QColor readableLabelInk(const QColor& ink, const QColor& background) {
  const QColor candidate = blendOver(ink, background);
  if (contrastRatio(candidate, background) >= 4.5) return candidate;
  const QColor black(0, 0, 0), white(255, 255, 255);
  const QColor target = contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
  for (int i = 1; i <= 20; ++i) {
    const QColor step = lerpColor(candidate, target, i / 20.0);
    if (contrastRatio(step, background) >= 4.5) return step;
  }
  return target;
}

std::optional<KTextStyle> profileNameStyle(const Json& user, std::optional<KTextStyle> style) {
  const QString nameStyle = stringAt(user, "name_style");
  if (nameStyle == QLatin1String("strong")) {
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
  if (effect.isEmpty() || effect == shownDecoration) return {};
  const AppContext* app = KivoraContext::find(context);
  return app ? app->decorArt(effect) : QString();
}

std::optional<QString> builtInDecorationId(const QString& address) {
  QString id;
  if (address.startsWith(QLatin1String("decor:"))) {
    id = address.mid(6);
  } else {
    const QString path = QUrl(address).path();
    const QString marker = QStringLiteral("/static/decor/");
    const qsizetype at = path.lastIndexOf(marker);
    if (at < 0 || !path.endsWith(QLatin1String(".png"))) return std::nullopt;
    id = path.mid(at + marker.size());
    id.chop(4);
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
  if (auto id = builtInDecorationId(art)) return ProfileThemeBanner{art, id};
  if (!art.isEmpty()) return ProfileThemeBanner{art, std::nullopt};
  return std::nullopt;
}

KIconData routeIcon(const QString& name) {
  static const QHash<QString, uint> line{
      {QStringLiteral("home"), 0xE913},          {QStringLiteral("friends"), 0xE956},
      {QStringLiteral("promote"), 0xE931},       {QStringLiteral("inbox"), 0xE928},
      {QStringLiteral("invitations"), 0xE930},   {QStringLiteral("voice"), 0xE922},
      {QStringLiteral("call"), 0xE93E},          {QStringLiteral("settings"), 0xE949},
      {QStringLiteral("profile"), 0xE953},       {QStringLiteral("store"), 0xE94C},
      {QStringLiteral("learn"), 0xE925},         {QStringLiteral("help"), 0xE92D},
      {QStringLiteral("safety"), 0xE94B},        {QStringLiteral("privacy"), 0xE94B},
      {QStringLiteral("family"), 0xE924},        {QStringLiteral("news"), 0xE931},
      {QStringLiteral("admin"), 0xE94A},         {QStringLiteral("connections"), 0xE92E},
      {QStringLiteral("activity"), 0xE91B},      {QStringLiteral("usage"), 0xE912},
      {QStringLiteral("about"), 0xE929},         {QStringLiteral("guildOverview"), 0xE929},
      {QStringLiteral("language"), 0xE92C},      {QStringLiteral("appearance"), 0xE93C},
      {QStringLiteral("notifications"), 0xE905}, {QStringLiteral("appBehavior"), 0xE936},
      {QStringLiteral("sessions"), 0xE936},      {QStringLiteral("keybinds"), 0xE92B},
      {QStringLiteral("accessibility"), 0xE900}, {QStringLiteral("streamer"), 0xE945},
      {QStringLiteral("logout"), 0xE92F},        {QStringLiteral("myAccount"), 0xE954},
  };
  if (name == QLatin1String("appInfo")) return fillIcon(0xE978);
  return lineIcon(line.value(name, 0xE921));
}

}  // namespace kivora
