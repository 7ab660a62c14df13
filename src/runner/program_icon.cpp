#include "runner/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kivora {

namespace {

// The mark: a "K" cut from straight strokes on a rounded square, so that it
// needs no font and stays sharp at 16 pixels.
QPixmap drawMark(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x5B, 0x4B, 0xE0));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  QPen stroke(QColor(0xFF, 0xFF, 0xFF), s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(stroke);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(s * 0.34, s * 0.24), QPointF(s * 0.34, s * 0.76));
  QPainterPath arms;
  arms.moveTo(s * 0.70, s * 0.24);
  arms.lineTo(s * 0.38, s * 0.52);
  arms.lineTo(s * 0.70, s * 0.76);
  p.drawPath(arms);
  return pixmap;
}

}  // namespace

QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(drawMark(size));
  return icon;
}

}  // namespace kivora
