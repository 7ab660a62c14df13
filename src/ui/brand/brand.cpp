/*
 * Draws the product's look as vector shapes: the logo, a card surface with a wing motif, and the
 * frames around avatars. One wing outline feeds both the logo symbol and the motif, so a change to
 * its curve shows in both. The widgets read the theme while painting, whereas the symbol's own
 * colours are fixed. AvatarFrameLayout only places the two widgets it is given, and
 * ProceduralAvatarFrame turns an integer seed into a repeatable drawing.
 */
#include "ui/brand/brand.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

// A quadratic curve never leaves the triangle of its points, so the wing stays within 0.7 s across
// and 0.9 s down. With s = 100 the tip is at (60, 90).
QPainterPath wingPath(double s) {
  QPainterPath path;
  path.moveTo(0, 0);
  path.quadTo(0.7 * s, 0.15 * s, 0.6 * s, 0.9 * s);
  path.quadTo(0.13 * s, 0.85 * s, 0, 0.25 * s);
  path.closeSubpath();
  return path;
}

QColor withOpacity(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}

}  // namespace

Brand::Brand(double size, bool symbolOnly, QWidget* parent) : QWidget(parent), size_(size), symbolOnly_(symbolOnly) {
  setAccessibleName(QStringLiteral("Kivora"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// paintEvent() compares this string to choose the word mark's colour, so renaming a picture here
// means changing the comparison there too.
QString Brand::pictureName() const {
  if (symbolOnly_) return QStringLiteral("symbol-color");
  return KivoraTheme::of(this).colors.brightness == Brightness::dark ? QStringLiteral("lockup-color")
                                                                     : QStringLiteral("lockup-on-light");
}

QSize Brand::sizeHint() const {
  const int w = qRound(size_);
  return symbolOnly_ ? QSize(w, w) : QSize(w, qRound(size_ * 0.3));
}

void Brand::paintSymbol(QPainter& p, const QRectF& box) {
  // Two wings rising from a lime disc: the product's mark.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(box.width(), box.height());
  const QRectF sq(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  QPainterPath disc;
  disc.addRoundedRect(sq, s * 0.28, s * 0.28);
  p.fillPath(disc, QColor(0xEF, 0xFF, 0x91));
  p.translate(sq.left() + s * 0.5, sq.top() + s * 0.2);
  const QColor ink(0x10, 0x15, 0x2B);
  p.fillPath(wingPath(s * 0.62), ink);
  // The negative x factor mirrors the second wing to the left at three quarters of the size. The
  // translate after it runs in those mirrored units, so 0.02 s moves the wing 0.015 s left and
  // 0.12 s moves it 0.09 s down.
  p.scale(-0.75, 0.75);
  p.translate(s * 0.02, s * 0.12);
  p.fillPath(wingPath(s * 0.62), QColor(0x78, 0x56, 0x00));
  p.restore();
}

void Brand::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (symbolOnly_) {
    paintSymbol(p, r);
    return;
  }
  const double h = r.height();
  paintSymbol(p, QRectF(r.left(), r.top(), h, h));
  const bool dark = pictureName() == QLatin1String("lockup-color");
  QFont f(QStringLiteral("Sora"));
  f.setPixelSize(qMax(1, qRound(h * 0.62)));
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(dark ? QColor(0xF9, 0xF8, 0xF0) : QColor(0x1C, 0x28, 0x45));
  p.drawText(QRectF(r.left() + h * 1.25, r.top(), r.width() - h * 1.25, h), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Kivora"));
}

// Only a size is passed, so the painter's origin must be the area's top-left corner. The wings
// start above y = 0 and nothing is clipped here; KBrandSurface sets its clip first. For 300 x 120,
// s is 120 and the large wing runs from (216, -42) to its tip at (288, 66).
void paintBrandWings(QPainter& p, const QSizeF& area, const QColor& color) {
  const double s = std::min(std::min(area.width(), area.height()), 200.0);
  p.save();
  p.translate(area.width() - 0.7 * s, -0.35 * s);
  const QPainterPath wing = wingPath(s);
  p.fillPath(wing, color);
  p.translate(-0.08 * s, 0.12 * s);
  p.scale(-0.7, 0.7);
  p.fillPath(wing, color);
  p.restore();
}

KBrandSurface::KBrandSurface(QWidget* child, int padding, double radius, QWidget* parent)
    : QWidget(parent), radius_(radius) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(padding, padding, padding, padding);
  if (child) l->addWidget(child);
}

QColor KBrandSurface::tint(const KivoraTheme& theme) {
  return theme.colors.brightness == Brightness::dark ? QColor(0xF3, 0xC9, 0x69) : QColor(0x78, 0x56, 0x00);
}

// paintEvent() takes first() of this list, so it must never be empty.
QList<QColor> KBrandSurface::colors(const KivoraTheme& theme) {
  return {blendOver(withOpacity(tint(theme), 0.04), KivoraSurfaces::ofTheme(theme).container)};
}

void KBrandSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  p.fillPath(shape, colors(theme).first());
  p.save();
  p.setClipPath(shape);
  paintBrandWings(p, size(), withOpacity(tint(theme), 0.08));
  // The clip ends before the border is drawn; left on, it would cut away the outer half of the
  // stroke.
  p.restore();
  p.setPen(QPen(withOpacity(theme.colors.primary, 0.30), 1));
  p.drawPath(shape);
}

// Avatar and cosmetics share a centre. For size 80 the box is 82 wide, the avatar starts at 1 and
// is 80 wide, and the cosmetics start at 1 - 10 = -9 and are 100 wide, so both centre on 41.
AvatarFrameGeometry AvatarFrameGeometry::forSize(double size) {
  const double corner = 1 - 0.125 * size;
  return {QSizeF(size + 2, size + 2), QRectF(1, 1, size, size), QRectF(corner, corner, 1.25 * size, 1.25 * size)};
}

AvatarFrameLayout::AvatarFrameLayout(double size, QWidget* avatar, QWidget* cosmetics, QWidget* parent)
    : QWidget(parent), size_(size), avatar_(avatar), cosmetics_(cosmetics) {
  if (avatar_) avatar_->setParent(this);
  if (cosmetics_) {
    cosmetics_->setParent(this);
    cosmetics_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setFixedSize(sizeHint());
}

QSize AvatarFrameLayout::sizeHint() const { return AvatarFrameGeometry::forSize(size_).box.toSize(); }

// Positions come from size_, not from the widget's current size; setFixedSize() in the constructor
// keeps the two in agreement.
void AvatarFrameLayout::resizeEvent(QResizeEvent*) {
  const AvatarFrameGeometry g = AvatarFrameGeometry::forSize(size_);
  if (avatar_) avatar_->setGeometry(g.avatar.toRect());
  if (cosmetics_) {
    // The frame overhangs the avatar; the box does not clip it.
    cosmetics_->setGeometry(g.cosmetics.toRect());
    cosmetics_->raise();
  }
}

// The added 3 lifts negative remainders, as % keeps the sign of the seed: -1 gives -1, then 2,
// which is roundedSquare.
ProceduralAvatarFrame::Variant ProceduralAvatarFrame::variantOf(int seed) {
  return static_cast<Variant>(((seed % 3) + 3) % 3);
}

// Comparing with 0 rather than 1 also catches negative odd seeds, whose remainder is -1.
QColor ProceduralAvatarFrame::lineColor(int seed, const QColor& primary, const QColor& secondary) {
  return (seed % 2 != 0) ? secondary : primary;
}

void ProceduralAvatarFrame::paint(QPainter& p, const QRectF& area, int seed, const QColor& primary,
                                  const QColor& secondary) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = area.center();
  const double r = 0.43 * std::min(area.width(), area.height());
  QPen pen(lineColor(seed, primary, secondary), 2);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (variantOf(seed)) {
    case Variant::ring: {
      p.drawEllipse(c, r, r);
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 2 + 0.45;
        p.setBrush(i % 2 ? secondary : primary);
        p.drawEllipse(QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a)), 3.2, 3.2);
      }
      pen.setWidthF(1);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QRectF arc(c.x() - (r + 5), c.y() - (r + 5), 2 * (r + 5), 2 * (r + 5));
      // Qt measures arcs counter-clockwise in 1/16 degree; the design's angles
      // run clockwise on screen.
      p.drawArc(arc, qRound(0.8 * 180 / M_PI * 16), qRound(-2.1 * 180 / M_PI * 16));
      break;
    }
    case Variant::octagon: {
      QPolygonF poly;
      for (int i = 0; i < 8; ++i) {
        // Starting at pi / 8 puts the corners either side of the axes, so the octagon has flat
        // sides at top and bottom.
        const double a = i * M_PI / 4 + M_PI / 8;
        poly << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
      }
      p.drawPolygon(poly);
      QColor halo = primary;
      halo.setAlphaF(0.4f);
      p.setPen(QPen(halo, 1));
      p.drawEllipse(c, r + 5, r + 5);
      break;
    }
    case Variant::roundedSquare: {
      const double side = 1.9 * r;
      const QRectF sq(c.x() - side / 2, c.y() - side / 2, side, side);
      p.drawRoundedRect(sq, 0.3 * r, 0.3 * r);
      p.setPen(Qt::NoPen);
      p.setBrush(primary);
      for (const QPointF& pt : {sq.topLeft(), sq.bottomRight()}) {
        const QPolygonF diamond{QPointF(pt.x() - 5, pt.y()), QPointF(pt.x(), pt.y() - 7), QPointF(pt.x() + 5, pt.y()),
                                QPointF(pt.x(), pt.y() + 7)};
        p.drawPolygon(diamond);
      }
      break;
    }
  }
  p.restore();
}

}  // namespace kivora
