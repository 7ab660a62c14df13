/*
 * Shows one entry of the rail: a rounded tile with a pill at the left edge, painted here, and
 * pictures and badges that are child widgets. New data and hover changes lead to target values for
 * the pill's height and the tile's radius; animateTo runs one clock from 0 to 1, and paintEvent
 * blends from the old values to the targets. Children are rebuilt only when their content changes,
 * and placeMarks then sets the badges around the tile. Geometry starts from tile(), which depends
 * on the widget's width.
 */
#include "ui/shell/rail_item.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_badge.h"
#include "ui/kit/official_badge.h"
#include "ui/shell/shell_metrics.h"

namespace kivora {

namespace {

const QColor kPlaceholders[] = {QColor(0xEF, 0xFF, 0x91), QColor(0x8C, 0xE9, 0xE0), QColor(0x91, 0xE3, 0xAC)};
constexpr double kPlaceholderTint = 0.16;

QColor railAlpha(QColor c, double a) {
  c.setAlphaF(a);
  return c;
}

}  // namespace

RailItem::RailItem(RailItemData data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  const KRailMetrics& m = kRailMetrics;
  // The size must be set before rebuildContent, because tile() derives the picture positions from
  // width().
  resize(m.width, m.iconDesktop + 2 * m.rowBleed);
  motion_ = new ClockAnimation(KivoraContext(parent).clock(), this);
  connect(motion_, &ClockAnimation::ticked, this, [this] { update(); });
  // Equal start and end values, with the clock set to its end, make a new item appear at rest
  // instead of animating in.
  pillFrom_ = pillTo_ = targetPill();
  radiusFrom_ = radiusTo_ = targetRadius();
  motion_->setValue(1);
  rebuildContent();
}

void RailItem::setData(RailItemData data) {
  // Compared before data_ is overwritten. Only what the child widgets show counts here; a change
  // of tint, pin or corner mark is painted and needs just the update() at the end.
  const bool sameContent = data.picture.has_value() == data_.picture.has_value() &&
                           (!data.picture || data.picture->url == data_.picture->url) &&
                           data.grid.has_value() == data_.grid.has_value() && data.glyph == data_.glyph &&
                           data.official == data_.official && data.live == data_.live;
  bool sameGrid = true;
  // Runs only when both sides have a grid; a grid on one side alone has already been caught above.
  if (data.grid && data_.grid) {
    sameGrid = data.grid->size() == data_.grid->size();
    for (int i = 0; sameGrid && i < data.grid->size(); ++i) sameGrid = (*data.grid)[i].url == (*data_.grid)[i].url;
  }
  data_ = std::move(data);
  if (!sameContent || !sameGrid) rebuildContent();
  if (count_) {
    // Mentions take precedence over unread messages: 2 mentions and 9 unread show 2 with the flag
    // set, 0 and 9 show 9 without it, and 0 and 0 hide the badge.
    const qint64 shown = data_.mentions >= 1 ? data_.mentions : data_.unreadCount;
    count_->setCount(shown, data_.mentions > 0);
    count_->setVisible(shown > 0);
  }
  animateTo(targetPill(), targetRadius());
  placeMarks();
  update();
}

// Centres the tile across the width and leaves rowBleed free above and below, room for marks that
// reach past its edge. A width of 72 with a tile of 48 would put its left edge at 12.
QRect RailItem::tile() const {
  const KRailMetrics& m = kRailMetrics;
  return QRect((width() - m.iconDesktop) / 2, m.rowBleed, m.iconDesktop, m.iconDesktop);
}

// The first matching state wins: selected, then hovered, then unread. pillSelected is a share of
// the tile's size, while the other two are heights in their own right.
double RailItem::targetPill() const {
  const KRailMetrics& m = kRailMetrics;
  if (data_.selected) return m.pillSelected * m.iconDesktop;
  if (hovered_) return m.pillHovered;
  if (data_.unread) return m.pillUnread;
  return 0;
}

double RailItem::targetRadius() const {
  const KRailMetrics& m = kRailMetrics;
  return data_.selected || hovered_ ? m.tileRadiusActive : m.tileRadius;
}

// With the usual ease-out cubic, 1 - (1 - t)^3, half the time gives 0.875, so a pill growing from
// 8 to 40 already stands at 36.
double RailItem::pillHeight() const {
  const double t = motion_->value();
  return pillFrom_ + (pillTo_ - pillFrom_) * easeOutCubic(t);
}

double RailItem::tileRadius() const {
  const double t = motion_->value();
  return radiusFrom_ + (radiusTo_ - radiusFrom_) * easeOutCubic(t);
}

void RailItem::animateTo(double pill, double radius) {
  // An unchanged target leaves a running animation alone instead of starting it over.
  if (pill == pillTo_ && radius == radiusTo_) return;
  // The values on screen are read before the targets and the clock change, so a hover that ends
  // halfway turns back from there without a jump.
  pillFrom_ = pillHeight();
  radiusFrom_ = tileRadius();
  pillTo_ = pill;
  radiusTo_ = radius;
  motion_->start(KMotion::of(this, kRailMetrics.transitionMs));
  // A single picture fills the tile and takes the new radius at once; the small pictures of a grid
  // keep the radius fitted to their cell.
  for (const auto& picture : pictures_)
    if (picture && !data_.grid) picture->setCornerRadius(radius);
}

void RailItem::rebuildContent() {
  // Deletion waits for the event loop, but the list is cleared at once, so later calls see only
  // the new pictures.
  for (const auto& picture : pictures_)
    if (picture) picture->deleteLater();
  pictures_.clear();
  const KRailMetrics& m = kRailMetrics;
  const QRect box = tile();
  if (data_.picture && !data_.picture->url.isEmpty()) {
    KivoraImage::Options o;
    o.width = m.iconDesktop;
    o.height = m.iconDesktop;
    o.thumbnail = true;
    o.fullOnHover = true;
    o.cornerRadius = targetRadius();
    auto* picture = new KivoraImage(data_.picture->url, o, this);
    // The mouse passes through to the item, which judges press and release against the tile
    // itself.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->move(box.topLeft());
    picture->show();
    pictures_ << picture;
  }
  if (data_.grid) {
    const double cell = m.folderCell * m.iconDesktop;
    const double inset = m.folderInset * m.iconDesktop;
    const double room = m.iconDesktop - 2 * inset;
    // The space left by two cells is split into three equal gaps: before, between and after them.
    // With a tile of 48, an inset of 4 and cells of 17, the room is 40 and the gap 2, so the
    // columns start at 6 and 25 and the last ends at 42, leaving 6 on the right as on the left.
    const double gap = (room - 2 * cell) / 3;
    for (int k = 0; k < data_.grid->size() && k < 4; ++k) {
      const RailPicture& found = (*data_.grid)[k];
      // Skipping leaves this cell bare; the pictures after it keep their own places.
      if (found.url.isEmpty()) continue;
      KivoraImage::Options o;
      o.width = cell;
      o.height = cell;
      o.thumbnail = true;
      o.cornerRadius = 0.3 * cell;
      auto* picture = new KivoraImage(found.url, o, this);
      picture->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Two pictures a row: the column and the row of the k-th, in whole cells.
      const int column = k % 2;
      const int row = k / 2;
      picture->move(qRound(box.left() + inset + gap + column * (cell + gap)),
                    qRound(box.top() + inset + gap + row * (cell + gap)));
      picture->show();
      pictures_ << picture;
    }
  }
  delete count_;
  count_ = nullptr;
  delete live_;
  live_ = nullptr;
  delete official_;
  official_ = nullptr;
  // The count badge exists even at zero, only hidden, so setData can change it without a rebuild.
  // The live and official badges exist only when wanted, which is why their flags take part in
  // setData's comparison.
  count_ = new KCountBadge(0, false, KivoraSurfaces::of(this).lowest, this);
  const qint64 shown = data_.mentions >= 1 ? data_.mentions : data_.unreadCount;
  count_->setCount(shown, data_.mentions > 0);
  count_->setVisible(shown > 0);
  if (data_.live) {
    live_ = new LiveBadge(this);
    live_->setAttribute(Qt::WA_TransparentForMouseEvents);
    live_->show();
  }
  if (data_.official) {
    KivoraContext ctx(this);
    // Without an app behind the context no translation is asked for, and the badge gets an empty
    // text.
    official_ =
        new OfficialBadge(ctx.hasApp() ? ctx.t(QStringLiteral("officialCommunity")) : QString(), m.officialSeal, this);
    official_->show();
  }
  setAccessibleName(data_.label);
  adaptiveTip(this, data_.label);
  placeMarks();
}

// Needs the badges' final sizes, hence adjustSize before each move. QRect::bottom() is the last
// row inside the tile, so the 1 added gives its true lower edge. The count ends 5 beyond the
// tile's right edge: with a width of 72 and a margin of 12 it ends at 65, the tile at 60. The
// official badge is raised last and lies on top where marks meet.
void RailItem::placeMarks() {
  const KRailMetrics& m = kRailMetrics;
  const QRect box = tile();
  const int margin = box.left();
  if (count_) {
    count_->adjustSize();
    count_->move(width() - (margin - 5) - count_->width(), box.bottom() + 1 + m.markOverhang - count_->height());
    count_->raise();
  }
  if (live_) {
    live_->adjustSize();
    live_->move((width() - live_->width()) / 2, box.bottom() + 1 + 5 - live_->height());
    live_->raise();
  }
  if (official_) {
    official_->adjustSize();
    official_->move(margin - 3, box.bottom() + 1 + 2 - official_->height());
    official_->raise();
  }
}

void RailItem::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeMarks();
}

QSize RailItem::sizeHint() const {
  const KRailMetrics& m = kRailMetrics;
  return QSize(m.width, m.iconDesktop + 2 * m.rowBleed);
}

void RailItem::setFocusMark(bool shown) {
  if (focusMark_ == shown) return;
  focusMark_ = shown;
  update();
}

QPixmap RailItem::tilePicture() const {
  const QRect box = tile();
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels but painted in logical ones once its ratio is set: a tile
  // of 48 on a screen of ratio 2 makes 96 by 96.
  QPixmap out(box.size() * dpr);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath round;
  // Uses the resting radius and, below, the resting ground, so the picture looks the same whether
  // or not the item is hovered or selected.
  round.addRoundedRect(QRectF(QPointF(0, 0), box.size()), kRailMetrics.tileRadius, kRailMetrics.tileRadius);
  p.setClipPath(round);
  p.fillRect(QRect(QPoint(0, 0), box.size()), data_.tint ? *data_.tint : KivoraSurfaces::of(this).low);
  for (const auto& picture : pictures_) {
    if (!picture) continue;
    // The pictures as they are drawn, at their places in the tile.
    picture->render(&p, picture->pos() - box.topLeft(), QRegion(), QWidget::DrawChildren);
  }
  if (data_.glyph) {
    const double s = data_.glyphSize;
    KAdaptiveIcon::paint(p, QRectF((box.width() - s) / 2, (box.height() - s) / 2, s, s), *data_.glyph,
                         data_.glyphColor.value_or(KivoraTheme::of(this).colors.onSurface), this);
  }
  return out;
}

// Paints from the bottom up: pill, ground, tint, placeholder or glyph, focus ring, corner marks.
// The child widgets are drawn by Qt after this, on top.
void RailItem::paintEvent(QPaintEvent*) {
  const KRailMetrics& m = kRailMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces& surfaces = KivoraSurfaces::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box = tile();
  // The pill at the left edge, centred on the tile.
  const double pill = pillHeight();
  // Below half a pixel the pill counts as gone, which avoids a faint sliver as it shrinks to 0.
  if (pill > 0.5) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.onSurface);
    p.drawRoundedRect(QRectF(0, box.center().y() + 0.5 - pill / 2, m.pillWidth, pill), m.pillRadius, m.pillRadius);
  }
  // The tile.
  const double radius = tileRadius();
  QPainterPath round;
  round.addRoundedRect(QRectF(box), radius, radius);
  const bool active = data_.selected || hovered_;
  p.fillPath(round, active ? surfaces.selected : surfaces.low);
  if (data_.tint) p.fillPath(round, *data_.tint);
  // A picture with an empty address gets no child widget in rebuildContent, so a tinted ground and
  // a people icon stand in for it.
  if (data_.picture && data_.picture->url.isEmpty()) {
    // The remainder of a negative number is negative in C++, so the index is raised to 0 first: -1
    // picks the first colour, 4 the second.
    const QColor ground = kPlaceholders[qMax(0, data_.picture->placeholder) % 3];
    p.fillPath(round, railAlpha(ground, kPlaceholderTint));
    const double s = m.iconDesktop / 2.0;
    KAdaptiveIcon::paint(p, QRectF(box.center().x() + 0.5 - s / 2, box.center().y() + 0.5 - s / 2, s, s),
                         lineIcon(KLineGlyph::people), theme.colors.onSurface, this);
  }
  if (data_.glyph) {
    const double s = data_.glyphSize;
    KAdaptiveIcon::paint(p, QRectF(box.center().x() + 0.5 - s / 2, box.center().y() + 0.5 - s / 2, s, s), *data_.glyph,
                         data_.glyphColor.value_or(theme.colors.onSurface), this);
  }
  if (focusMark_) {
    QPen ring(theme.focusColor, 2);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // The path lies 2 outside the tile and the pen is 2 wide, so the ring covers 1 to 3 beyond the
    // edge and leaves a gap of 1. The larger radius keeps its corners parallel to the tile's.
    p.drawRoundedRect(QRectF(box).adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
  }
  const int margin = box.left();
  if (data_.pinned) {
    // The disc's left edge lies 4 beyond the tile's and its top markOverhang above it; the corner
    // mark below mirrors this on the right.
    const QPointF c(margin - 4 + m.pinRadius, box.top() - m.markOverhang + m.pinRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(surfaces.lowest);
    p.drawEllipse(c, m.pinRadius, m.pinRadius);
    KAdaptiveIcon::paint(p, QRectF(c.x() - m.pinIcon / 2, c.y() - m.pinIcon / 2, m.pinIcon, m.pinIcon),
                         lineIcon(KLineGlyph::pin), theme.colors.onSurfaceVariant, this);
  }
  if (data_.corner) {
    const QPointF c(width() - (margin - 4) - m.cornerRadius, box.top() - m.markOverhang + m.cornerRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(surfaces.highest);
    p.drawEllipse(c, m.cornerRadius, m.cornerRadius);
    KAdaptiveIcon::paint(p, QRectF(c.x() - m.cornerIcon / 2, c.y() - m.cornerIcon / 2, m.cornerIcon, m.cornerIcon),
                         *data_.corner, theme.colors.onSurface, this);
  }
}

void RailItem::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  // Must be set before the targets are computed, as both read it.
  hovered_ = true;
  animateTo(targetPill(), targetRadius());
}

void RailItem::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  hovered_ = false;
  animateTo(targetPill(), targetRadius());
}

void RailItem::mousePressEvent(QMouseEvent* e) {
  // Only a left press on the tile itself arms the tap; the free strips around it do nothing.
  // Accepting the event keeps it from travelling on to the parent.
  pressed_ = e->button() == Qt::LeftButton && tile().contains(e->position().toPoint());
  e->accept();
}

void RailItem::mouseReleaseEvent(QMouseEvent* e) {
  // A tap needs both ends on the tile, so dragging off before letting go cancels it.
  const bool tap = pressed_ && e->button() == Qt::LeftButton && tile().contains(e->position().toPoint());
  pressed_ = false;
  // Comes last, after pressed_ is reset, so nothing here reads the item again once the callback
  // has run.
  if (tap) activate();
}

void RailItem::activate() {
  if (data_.onTap) data_.onTap();
}

}  // namespace kivora
