#include "ui/design/framed_shape.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kivora {

void paintFramedRoundedRect(QPainter& painter, const QRectF& box, double radius, const QColor& fill,
                            const QColor& frame) {
  if (box.width() <= 0 || box.height() <= 0) return;
  const QRectF inner = box.adjusted(1, 1, -1, -1);
  const double innerRadius = std::max(0.0, radius - 1);
  QPainterPath within;
  if (inner.width() > 0 && inner.height() > 0) within.addRoundedRect(inner, innerRadius, innerRadius);
  if (fill.isValid() && fill.alpha() > 0 && !within.isEmpty()) painter.fillPath(within, fill);
  if (!frame.isValid() || frame.alpha() == 0) return;
  // The outline and the inside as one path filled odd-even: only the ring
  // between them is painted, so a translucent frame never covers the fill.
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addRoundedRect(box, radius, radius);
  ring.addPath(within);
  painter.fillPath(ring, frame);
}

}  // namespace kivora
