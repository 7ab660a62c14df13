/*
 * Holds the decisions behind the hero card apart from any widget: how tall it is, where its text
 * and side picture go, which artwork, accent and button label it gets, and which item a step leads
 * to. heroCardLayout() is the centre: it measures the texts with heroTextHeight() and returns the
 * rectangles the card places and paints by. Results depend on the arguments and fixed metrics,
 * save for select(), which stores its index.
 */
#include "ui/home/home_hero_art_rules.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kivora {

const HomeHeroMetrics kHomeHero{};

// Takes the font at its base size and applies the scale here: 28 pixels at 1.5 is measured at 42.
// Rounding the sum up keeps a fraction of a pixel from clipping the last line.
double heroTextHeight(const QString& text, QFont font, double width, int maxLines, double scale) {
  if (text.isEmpty()) return 0;
  // pixelSize() is -1 for a font set in points, so the point size stands in.
  const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
  font.setPixelSize(std::max(1, int(std::lround(size * scale))));
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double height = 0;
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    height += line.height();
  }
  layout.endLayout();
  return std::ceil(height);
}

HeroCardLayout heroCardLayout(const HomeItem& item, const HeroCardInput& in) {
  HeroCardLayout out;
  const HomeHeroMetrics& m = kHomeHero;
  out.wide = !in.compact && in.width >= m.wideFrom;
  out.media = dataSaverMedia(item, in.dataSaver, in.reduceMotion);
  // Only a sponsored item's picture may cover the card, and only when the card is too narrow for a
  // side picture.
  out.fullBleed = !out.media.isEmpty() && item.sponsored() && !out.wide;
  double sideWidth = 0;
  if (out.wide && !out.media.isEmpty()) sideWidth = std::clamp(in.width * m.sideShare, m.sideMin, m.sideMax);
  const double left = in.compact ? 20 : 28;
  // The text stops short of the side picture: at width 1000 with a picture of 300, it gets 1000 -
  // 28 - 356 = 616.
  const double right = sideWidth > 0 ? 56 + sideWidth : 52;
  const double top = in.compact ? 12 : 16;
  const double bottom = in.compact ? 12 : 48;
  const double textWidth = std::max(1.0, in.width - left - right);
  out.showSubtitle = !in.subtitle.isEmpty() && !in.compact;
  out.titleSize = in.compact ? m.titleCompact : in.phone ? m.titlePhone : m.titleDesktop;

  QFont title = in.headingFont;
  title.setPixelSize(int(out.titleSize));
  title.setBold(true);
  double needed = heroTextHeight(item.title(), title, textWidth - (item.iconUrl().isEmpty() ? 0 : m.iconRoom), 2,
                                 in.textScale);
  if (out.showSubtitle) {
    QFont sub = in.textFont;
    sub.setPixelSize(int(m.subtitleSize));
    needed += heroTextHeight(in.subtitle, sub, textWidth, 2, in.textScale) + 6;
  }
  if (item.sponsored()) {
    QFont badge = in.textFont;
    badge.setPixelSize(int(m.badgeSize));
    badge.setBold(true);
    // The huge width keeps the badge on one line, and the "M" reserves its height when no text is
    // given. The 16 covers the label's 6 pixels of padding and the 8 pixel gap under it.
    needed += heroTextHeight(in.sponsoredText.isEmpty() ? QStringLiteral("M") : in.sponsoredText, badge, 1e6, 1,
                             in.textScale) +
              16;
  }
  // 24 and 64 are the top and bottom margins added up (12 + 12, 16 + 48); the 72 makes room for
  // the button and the gap above it.
  needed += 72 + (in.compact ? 24 : 64);
  const double base = in.compact ? m.baseCompact : in.phone ? m.basePhone : m.baseDesktop;
  // Long or enlarged text makes the card grow past its base height, never shrink below it.
  out.height = std::max(base, needed);
  out.textArea = QRectF(left, top, textWidth, std::max(1.0, out.height - top - bottom));
  if (sideWidth > 0) {
    // The side picture is 16:9 and centred vertically: 320 wide gives 180 high, starting at 60 on
    // a card of 300.
    const double h = sideWidth * 9 / 16;
    out.sidePicture = QRectF(in.width - m.sideRight - sideWidth, (out.height - h) / 2, sideWidth, h);
  }
  return out;
}

// Counts device pixels, so a 900 pixel card at ratio 2 asks for 1800 before the limits apply.
int heroArtDecodeWidth(double width, double devicePixelRatio) {
  const double px = width * devicePixelRatio;
  return int(std::lround(std::clamp(px, double(kHomeHero.artMin), double(kHomeHero.artMax))));
}

bool heroMediaThumbnail(const HomeItem& item, bool dataSaver, bool reduceMotion) {
  return !(item.animated() && !dataSaver && !reduceMotion);
}

// Two accent values are recognised, in either letter case; anything else falls back to the product
// and then to lime.
QColor heroAccent(const HomeItem& item) {
  const QString accent = item.accent().toUpper();
  if (accent == QLatin1String("#F3C969")) return kHomeHero.gold;
  if (accent == QLatin1String("#8CE9E0")) return kHomeHero.teal;
  if (item.productKey() == QLatin1String("technology")) return kHomeHero.teal;
  if (item.productKey() == QLatin1String("entertainment")) return kHomeHero.gold;
  return kHomeHero.lime;
}

QString homeArtFor(const HomeItem& item) {
  static const QStringList known = {QStringLiteral("events"), QStringLiteral("official"), QStringLiteral("news"),
                                    QStringLiteral("live"), QStringLiteral("community")};
  auto asset = [](const QString& key) { return QStringLiteral("assets/home/hero-") + key + QStringLiteral(".webp"); };
  // A known art name wins for every item, sponsored or not; an unknown one never becomes part of a
  // path.
  if (known.contains(item.art())) return asset(item.art());
  if (!item.sponsored() && item.kind() == QLatin1String("house")) {
    if (item.productKey() == QLatin1String("kivora")) return asset(QStringLiteral("news"));
    if (item.productKey() == QLatin1String("ondrel") || item.productKey() == QLatin1String("qoapp"))
      return asset(QStringLiteral("community"));
    return asset(QStringLiteral("official"));
  }
  return asset(QStringLiteral("community"));
}

QString homeGuildTarget(const HomeItem& item) {
  const QString argument = item.ctaText("guild_id");
  // The test is for a null field, not for empty text; the item's own guild steps in when the
  // action names none.
  return field(item.cta(), "guild_id").is_null() ? item.guildId() : argument;
}

QString homeActionLabel(const HomeItem& item, const std::function<bool(const QString&)>& isMember) {
  const QString type = item.ctaText("type");
  if (type == QLatin1String("live")) return QStringLiteral("pulseWatch");
  if (type == QLatin1String("voice")) return QStringLiteral("pulseView");
  if (type == QLatin1String("route")) return QStringLiteral("homeGo");
  if (type == QLatin1String("guild")) {
    const QString id = homeGuildTarget(item);
    // Without a membership check the viewer counts as not a member and is offered to join.
    return isMember && isMember(id) ? QStringLiteral("homeOpen") : QStringLiteral("join");
  }
  return QStringLiteral("homeVisit");
}

int HeroRotation::select(int value, int count) {
  if (count < 1) {
    index = 0;
  } else {
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one: with 5 items, -1 gives 4 and 7 gives 2.
    index = ((value % count) + count) % count;
  }
  return index;
}

}  // namespace kivora
