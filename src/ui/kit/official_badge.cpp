/*
 * Draws the official mark in code and places it in three settings: over the corner of a child
 * widget, after a name, and in a dark box over a banner. Each badge ends in paintOfficialSeal,
 * called from OfficialBadge at its own fixed size. The wrappers create the badge in their
 * constructor only when told the subject is official, so a null badge_ is a normal state that
 * later methods test. Sizes and positions are worked out separately from the same kBadgeMetrics
 * values, so a change to one calculation must be matched in the other.
 */
#include "ui/kit/official_badge.h"

#include "ui/kit/k_clamped_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

// The rosette on its 24 x 24 grid.
const QPointF kSealOutline[] = {{12, 1.5},    {15.2, 3.1}, {18.8, 3.5}, {20.3, 6.8},  {22.5, 9.6},
                                {21.7, 13.1}, {22, 16.7},  {19, 18.7},  {16.8, 21.5}, {13.2, 21.5},
                                {9.8, 22.5},  {6.9, 20.3}, {3.5, 19},   {3, 15.4},    {1.5, 12.2},
                                {3, 8.9},     {3.5, 5.3},  {6.9, 4},    {9.8, 1.8}};

const QColor kSealInk(0x10, 0x15, 0x2B);

class SealBox : public QWidget {
 public:
  explicit SealBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kSealInk;
    fill.setAlphaF(static_cast<float>(kBadgeMetrics.bannerOpacity));
    QPainterPath shape;
    // A radius above half the shorter side is cut down to it: a 10 x 10 box gets at most 5, which
    // makes it a circle.
    const double r = std::min<double>(kBadgeMetrics.bannerRadius, std::min(width(), height()) / 2.0);
    shape.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(shape, fill);
  }
};

}  // namespace

void paintOfficialSeal(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Translate comes before scale so that the offset stays in the caller's units. For a 48 x 48 box
  // at (10, 10), grid point (12, 12) lands on (34, 34) and the 1.2 outline becomes 2.4 wide.
  p.translate(box.topLeft());
  // Stretched with a box that is not square.
  p.scale(box.width() / 24.0, box.height() / 24.0);
  QPolygonF outline;
  for (const QPointF& pt : kSealOutline) outline << pt;
  QLinearGradient fill(QPointF(0, 0), QPointF(24, 24));
  fill.setColorAt(0, QColor(0x8C, 0xE9, 0xE0));
  fill.setColorAt(1, QColor(0xEF, 0xFF, 0x91));
  p.setBrush(fill);
  p.setPen(QPen(kSealInk, 1.2));
  p.drawPolygon(outline);
  QPainterPath check;
  check.moveTo(7.5, 12);
  check.lineTo(10.7, 15.2);
  check.lineTo(16.7, 8.9);
  // With the gradient brush still set, drawPath would fill the area enclosed by the open check
  // mark.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kSealInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
  p.restore();
}

OfficialBadge::OfficialBadge(QString label, double size, QWidget* parent) : QWidget(parent), size_(size) {
  setObjectName(QStringLiteral("official-badge"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(label);
  setToolTip(label);
  // The fixed size lets the wrappers place the badge with move() alone. Fractions round up: 15.5
  // gives 16 x 16.
  setFixedSize(sizeHint());
}

QSize OfficialBadge::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void OfficialBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintOfficialSeal(p, QRectF(rect()));
}

OfficialAvatarBadge::OfficialAvatarBadge(bool official, QString label, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (child_) child_->setParent(this);
  // The badge must exist before setFixedSize below, because sizeHint adds the overhang only when
  // badge_ is set.
  if (official) badge_ = new OfficialBadge(std::move(label), kBadgeMetrics.avatarSeal, this);
  setFixedSize(sizeHint());
}

QSize OfficialAvatarBadge::sizeHint() const {
  // Takes the larger value on each axis: a hint of 40 x 40 with a minimum of 48 x 32 gives 48 x
  // 40. resizeEvent repeats this sum to place the child.
  const QSize c = child_ ? child_->sizeHint().expandedTo(child_->minimumSize()) : QSize();
  // The seal overhangs the icon; the box grows with it instead of clipping.
  const int extra = badge_ ? qCeil(kBadgeMetrics.avatarSealOverhang) : 0;
  return c + QSize(extra, extra);
}

void OfficialAvatarBadge::resizeEvent(QResizeEvent*) {
  if (!child_) return;
  const QSize c = child_->sizeHint().expandedTo(child_->minimumSize());
  child_->setGeometry(QRect(QPoint(0, 0), c));
  if (!badge_) return;
  const int o = qCeil(kBadgeMetrics.avatarSealOverhang);
  const QSize b = badge_->size();
  // Lines up the seal's lower right corner with that of the grown box. For a 48 x 48 child, an
  // overhang of 2 and a 20 x 20 seal, both coordinates are 48 + 2 - 20 = 30.
  badge_->move(c.width() + o - b.width(), c.height() + o - b.height());
  badge_->raise();
}

// A maxLines below 1 counts as 1. The accessible name is the full name, even when the painted one
// is cut.
OfficialGuildName::OfficialGuildName(QString name, QString label, bool official, KTextStyle style, int maxLines,
                                     QWidget* parent)
    : QWidget(parent), name_(std::move(name)), style_(std::move(style)), maxLines_(std::max(1, maxLines)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(name_);
  if (official) badge_ = new OfficialBadge(std::move(label), kBadgeMetrics.nameSeal, this);
}

QFont OfficialGuildName::font() const { return style_.font(KTextScaler::of(this)); }

// Width left for text once the gap and seal are taken off, held at 0 when the widget is narrower
// than those two.
double OfficialGuildName::nameRoom() const {
  const double seal = badge_ ? kBadgeMetrics.nameGap + kBadgeMetrics.nameSeal : 0;
  return std::max(0.0, width() - seal);
}

QString OfficialGuildName::shownName() const {
  const QFontMetricsF fm(font());
  if (maxLines_ == 1) return fm.elidedText(name_, Qt::ElideRight, nameRoom());
  // Wrapped over its lines, the last one cut with an ellipsis when the
  // name goes on.
  return clampTextLines(name_, font(), nameRoom(), maxLines_).join(QLatin1Char('\n'));
}

QSize OfficialGuildName::sizeHint() const {
  const QFontMetricsF fm(font());
  const double seal = badge_ ? kBadgeMetrics.nameGap + kBadgeMetrics.nameSeal : 0;
  // Reserves the height of maxLines_ lines even if the name needs fewer, and never less than the
  // seal.
  const double h =
      std::max<double>(fm.height() * (maxLines_ == 1 ? 1 : maxLines_), badge_ ? kBadgeMetrics.nameSeal : 0);
  return QSize(qCeil(fm.horizontalAdvance(name_) + seal), qCeil(h));
}

QSize OfficialGuildName::minimumSizeHint() const {
  const double seal = badge_ ? kBadgeMetrics.nameGap + kBadgeMetrics.nameSeal : 0;
  return QSize(qCeil(seal + QFontMetricsF(font()).horizontalAdvance(QStringLiteral("\u2026"))), sizeHint().height());
}

void OfficialGuildName::resizeEvent(QResizeEvent*) {
  if (!badge_) return;
  const QFontMetricsF fm(font());
  // The seal follows a short name directly; a name wider than its room pushes it no further than
  // the end of that room.
  const double text = std::min(fm.horizontalAdvance(name_), nameRoom());
  badge_->move(qCeil(text + kBadgeMetrics.nameGap), (height() - badge_->height()) / 2);
}

void OfficialGuildName::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  p.setPen(style_.color.isValid() ? style_.color : KivoraTheme::of(this).colors.onSurface);
  const QRectF room(0, 0, nameRoom(), height());
  // The line breaks come from shownName; without a word wrap flag, drawText adds none of its own.
  p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shownName());
}

OfficialBannerBadge::OfficialBannerBadge(QString label, QWidget* child, bool official, QWidget* parent)
    : QWidget(parent), child_(child) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (child_) child_->setParent(this);
  // Unofficial banners leave box_ and badge_ null, so sealBox() and badge() return null too.
  if (!official) return;
  box_ = new SealBox(this);
  badge_ = new OfficialBadge(std::move(label), kBadgeMetrics.bannerSeal, box_);
  const int pad = kBadgeMetrics.bannerPadding;
  badge_->move(pad, pad);
  box_->setFixedSize(badge_->size() + QSize(2 * pad, 2 * pad));
}

QSize OfficialBannerBadge::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }

void OfficialBannerBadge::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
  if (!box_) return;
  const int inset = kBadgeMetrics.bannerInset;
  // The box floats over the child and takes no layout space, which is why sizeHint reports the
  // child's size alone.
  box_->move(width() - inset - box_->width(), height() - inset - box_->height());
  box_->raise();
}

}  // namespace kivora
