/*
 * Presents one server as a button, either a banner card or a compact row, the form being fixed at
 * construction. The icon, banner and badge are child widgets that let mouse events through, so the
 * whole card acts as one click target. The name, description, counts and flag are painted, not
 * made of labels, and kept in a pixmap that is redrawn only when its key changes. The rounded
 * frame behind them comes from the shared pixmap cache, so hovering or focusing a card swaps the
 * frame and leaves the text picture alone. Child positions and the painted text box both derive
 * from the card's width and must be changed together.
 */
#include "ui/discovery/discovery_guild_card.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "model/discovery/discovery_rules.h"
#include "model/records/guild.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/discovery/discovery_banner.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/official_badge.h"

namespace kivora {

namespace {

const DiscoveryMetrics& cardMetrics = kDiscoveryMetrics;

// The icon in a round rim of the card's surface, over the banner's edge.
class DiscoveryRimmedIcon : public QWidget {
 public:
  // Takes over an icon that was made without a parent, which gives it an owner.
  DiscoveryRimmedIcon(QWidget* icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    icon_->setParent(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override {
    const QSize inner = icon_->sizeHint();
    // The rim is counted on both sides; resizeEvent takes one rim off each edge, so at this size
    // the icon gets its own hint back.
    const int rim = int(2 * cardMetrics.bannerIconRim);
    return inner + QSize(rim, rim);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).container);
    p.drawEllipse(QRectF(rect()));
  }
  void resizeEvent(QResizeEvent*) override {
    const int rim = int(cardMetrics.bannerIconRim);
    icon_->setGeometry(rect().adjusted(rim, rim, -rim, -rim));
  }

 private:
  QWidget* icon_;
};

// The card's rounded surface and rim; cards of one size and state share it.
QPixmap cardFrame(QSize size, double ratio, const QColor& fill, const QPen& pen) {
  // Everything that affects the picture has to be in the key, or cards in different states would
  // get each other's frame. The corner radius is left out because it is the same constant for all
  // cards.
  const QString key = QStringLiteral("discovery-card|%1x%2@%3|%4|%5|%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(ratio)
                          .arg(fill.rgba())
                          .arg(pen.color().rgba())
                          .arg(pen.widthF());
  QPixmap frame;
  if (QPixmapCache::find(key, &frame)) return frame;
  // Sized in device pixels and never empty, so the painter below can open on it even for a card
  // without a size.
  frame = QPixmap((QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1)));
  frame.setDevicePixelRatio(ratio);
  frame.fill(Qt::transparent);
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The inset keeps the centre of the outline half a pixel inside the edge, so a one pixel line
  // isn't cut off.
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), cardMetrics.cardRadius,
                       cardMetrics.cardRadius);
  p.fillPath(shape, fill);
  p.setPen(pen);
  p.drawPath(shape);
  // Painting ends before the pixmap is copied into the cache and returned.
  p.end();
  QPixmapCache::insert(key, frame);
  return frame;
}

}  // namespace

DiscoveryGuildCard::DiscoveryGuildCard(Json guild, DiscoveryOpen onOpen, bool compact, DiscoveryTexts t,
                                       QWidget* parent)
    : QAbstractButton(parent), guild_(std::move(guild)), onOpen_(std::move(onOpen)), compact_(compact), t_(std::move(t)) {
  setObjectName(QStringLiteral("discovery-guild-") + stringAt(guild_, "id"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The counts text and the official mark are worked out once here and reused by each paint and by
  // the accessible name.
  counts_ = discoveryCounts(guild_, t_);
  official_ = Guild(guild_).verifiedOfficial();
  const QString name = stringAt(guild_, "name");
  setAccessibleName(counts_.isEmpty() ? name : name + QStringLiteral(", ") + counts_);
  Avatar::Options picture;
  picture.image = stringAt(guild_, "icon_url");
  const double iconSize = compact_ ? cardMetrics.compactIcon : cardMetrics.bannerIcon;
  // The avatar and its badge start without a parent. The badge is handed to the card itself in the
  // compact form and to the rimmed icon in the banner form, which also settles who deletes them.
  auto* avatar = new Avatar(name, iconSize, picture);
  auto* sealed = new OfficialAvatarBadge(official_, t_(QStringLiteral("officialCommunity")), avatar);
  sealed->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (compact_) {
    sealed->setParent(this);
    icon_ = sealed;
  } else {
    // Only the banner form creates these. In the compact form banner_ isn't set here, which is why
    // placeChildren returns before touching it.
    banner_ = new DiscoveryBanner(guild_, this);
    banner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = new DiscoveryRimmedIcon(sealed, this);
    if (official_) {
      badge_ = new OfficialBadge(t_(QStringLiteral("officialCommunity")), cardMetrics.bannerBadge, this);
      badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The rectangle is taken at the moment of the click, so it reflects where the card is after
    // scrolling.
    if (onOpen_) onOpen_(anchorRectOf(this));
  });
}

// Gives the key of a text, not the text itself. Private is tested first, so a private fan
// community shows only the private flag; an empty result means no flag line.
QString DiscoveryGuildCard::flagKey() const {
  if (isTrue(guild_, "private")) return QStringLiteral("privateServer");
  if (Guild(guild_).fanCommunity()) return QStringLiteral("fanCommunityShort");
  return {};
}

QSize DiscoveryGuildCard::sizeHint() const {
  if (compact_) return QSize(360, int(cardMetrics.compactHeight));
  // 280 * 9 / 16 is 157 in whole numbers, so the hint is 280 x 307: the banner plus 150 for the
  // text.
  return QSize(280, 280 * 9 / 16 + 150);
}

// Places the children by hand, as the card has no layout. Each one takes its own size hint and
// only its position is computed.
void DiscoveryGuildCard::placeChildren() {
  if (compact_) {
    const QSize size = icon_->sizeHint();
    icon_->setGeometry(QRect(QPoint(int(cardMetrics.compactPadding), (height() - size.height()) / 2), size));
    return;
  }
  const int bannerHeight = width() * 9 / 16;
  banner_->setGeometry(0, 0, width(), bannerHeight);
  const QSize size = icon_->sizeHint();
  // The icon's bottom edge lies bannerIconBelow under the banner's bottom edge, so it overlaps
  // both parts. With a banner 157 high, an icon 60 high and 20 below, its top is at 157 + 20 - 60
  // = 117.
  icon_->setGeometry(QRect(QPoint(int(cardMetrics.bannerIconLeft), bannerHeight + int(cardMetrics.bannerIconBelow) - size.height()), size));
  // Raised so that the banner, a sibling in the same area, can't cover it.
  icon_->raise();
  if (badge_) {
    const QSize b = badge_->sizeHint();
    // Sits inside the banner's lower right corner, 8 pixels from the side and 6 from the bottom.
    badge_->setGeometry(QRect(QPoint(width() - 8 - b.width(), bannerHeight - 6 - b.height()), b));
    badge_->raise();
  }
}

void DiscoveryGuildCard::resizeEvent(QResizeEvent*) { placeChildren(); }

void DiscoveryGuildCard::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Goes through click(), so the keyboard takes the same path as the mouse and emits clicked.
    // Other keys are left to the base class.
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

// Paints from top to bottom, with y carrying the top of the next line. Each line is shortened to
// the box's width, but the height isn't checked, so the box must be tall enough for up to four
// lines.
void DiscoveryGuildCard::paintText(QPainter& p, QRectF box) const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QString name = stringAt(guild_, "name");
  QFont nameFont = theme.text.titleSmall.font();
  nameFont.setBold(true);
  const QFontMetricsF nameMetrics(nameFont);
  // The room for the seal is taken off before the name is shortened. At a line height of 20 the
  // seal is 18, leaving the name the width less 22; without a seal only the 4 pixel gap is taken
  // off.
  const double seal = official_ ? nameMetrics.height() * 0.9 : 0;
  p.setFont(nameFont);
  p.setPen(theme.colors.onSurface);
  const QString shown = nameMetrics.elidedText(name, Qt::ElideRight, std::max(0.0, box.width() - seal - 4));
  p.drawText(QRectF(box.left(), box.top(), box.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             shown);
  if (official_)
    paintOfficialSeal(p, QRectF(box.left() + nameMetrics.horizontalAdvance(shown) + 4,
                                box.top() + (nameMetrics.height() - seal) / 2, seal, seal));
  double y = box.top() + nameMetrics.height() + 4;
  QFont small = theme.text.bodySmall.font();
  small.setPointSizeF(12);
  const QFontMetricsF smallMetrics(small);
  p.setFont(small);
  p.setPen(theme.colors.onSurface);
  // simplified() turns line breaks and runs of spaces into single spaces, so a description of
  // several paragraphs fits on one line.
  p.drawText(QRectF(box.left(), y, box.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             smallMetrics.elidedText(stringAt(guild_, "description").simplified(), Qt::ElideRight, box.width()));
  y += smallMetrics.height() + 6;
  QFont tiny = theme.text.bodySmall.font();
  tiny.setPointSizeF(11);
  const QFontMetricsF tinyMetrics(tiny);
  p.setFont(tiny);
  p.setPen(theme.colors.onSurfaceVariant);
  p.drawText(QRectF(box.left(), y, box.width(), tinyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tinyMetrics.elidedText(counts_, Qt::ElideRight, box.width()));
  y += tinyMetrics.height();
  const QString flag = flagKey();
  // The flag is the last line, so nothing below it has to move when there is none.
  if (flag.isEmpty()) return;
  y += 4;
  p.setPen(flag == QLatin1String("privateServer") ? theme.colors.onSurfaceVariant : theme.colors.secondary);
  p.drawText(QRectF(box.left(), y, box.width(), tinyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tinyMetrics.elidedText(t_(flag), Qt::ElideRight, box.width()));
}

// Returns the kept picture of the texts, redrawing it when the size, pixel ratio, theme or title
// font differs. The guild's texts aren't part of the key: they are set in the constructor, and
// code that changed them later would also have to clear textKey_. The reference is to a member, so
// the next redraw replaces what it shows.
const QPixmap& DiscoveryGuildCard::textPicture(QRectF box) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const double ratio = devicePixelRatioF();
  const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6")
                          .arg(box.width())
                          .arg(box.height())
                          .arg(ratio)
                          .arg(quintptr(&theme))
                          .arg(theme.colors.onSurface.rgba())
                          .arg(theme.text.titleSmall.font().key());
  if (key == textKey_ && !text_.isNull()) return text_;
  text_ = QPixmap((box.size() * ratio).toSize().expandedTo(QSize(1, 1)));
  text_.setDevicePixelRatio(ratio);
  text_.fill(Qt::transparent);
  QPainter p(&text_);
  p.setRenderHint(QPainter::Antialiasing);
  // The picture has its own origin, so the box is moved to 0,0 here and paintEvent puts it at the
  // real place.
  paintText(p, QRectF(QPointF(0, 0), box.size()));
  p.end();
  textKey_ = key;
  return text_;
}

void DiscoveryGuildCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // Pressed wins over hovered, and hovered over the resting colour. Focus shows only in the
  // outline, so it can combine with each of the three.
  p.drawPixmap(0, 0, cardFrame(size(), devicePixelRatioF(),
                               isDown() ? surfaces.selected : underMouse() ? surfaces.highest : surfaces.container,
                               QPen(hasFocus() ? theme.colors.primary : surfaces.line, hasFocus() ? 2 : 1)));
  if (compact_) {
    // The text starts 12 pixels after the icon and ends 8 before the chevron, with 8 free above
    // and below.
    const double x = cardMetrics.compactPadding + cardMetrics.compactIcon + 12;
    const double right = width() - cardMetrics.compactPadding - cardMetrics.chevron - 8;
    const QRectF box(x, 8, right - x, height() - 16);
    p.drawPixmap(box.topLeft(), textPicture(box));
    KAdaptiveIcon::paint(p, QRectF(width() - cardMetrics.compactPadding - cardMetrics.chevron, (height() - cardMetrics.chevron) / 2, cardMetrics.chevron, cardMetrics.chevron),
                         lineIcon(KLineGlyph::chevronRight), theme.colors.onSurfaceVariant, this);
    return;
  }
  // Uses a floating point division where placeChildren rounds down: at a width of 300 the banner
  // is 168 high and the text is measured from 168.75.
  const double top = width() * 9.0 / 16 + cardMetrics.textTop;
  const QRectF box(cardMetrics.textSide, top, width() - 2 * cardMetrics.textSide, height() - top - cardMetrics.textBottom);
  p.drawPixmap(box.topLeft(), textPicture(box));
}

}  // namespace kivora
