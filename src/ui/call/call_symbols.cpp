/*
 * Draws the cup and the handset as vector paths on a 24 x 24 grid, and wraps them in fixed-size
 * widgets. Both paint functions save and restore the painter, so its transform and pen are
 * unchanged for the caller. CallSymbol chooses between the path and the font icon at each paint.
 */
#include "ui/call/call_symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "ui/design/kivora_theme.h"
#include "ui/kit/icon_theme.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {

void scaleToSymbolGrid(QPainter& p, const QRectF& box) {
  // The move must come before the scale, or the offset would be scaled too. In a 48 wide box at x
  // = 10, grid x 12 lands at 10 + 12 * 2 = 34.
  p.translate(box.topLeft());
  p.scale(box.width() / 24.0, box.height() / 24.0);
}

}  // namespace

void paintCallSymbol(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  scaleToSymbolGrid(painter, box);
  // The width is in grid units and grows with the box: 1.8 becomes 3.6 in a box of 48.
  painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  QPainterPath cup;
  cup.moveTo(7, 4);
  cup.lineTo(17, 4);
  cup.lineTo(17, 9);
  cup.quadTo(17, 15, 12, 15);
  cup.quadTo(7, 15, 7, 9);
  cup.closeSubpath();
  QPainterPath handles;
  handles.moveTo(7, 6);
  handles.lineTo(3, 6);
  handles.lineTo(3, 8);
  handles.quadTo(3, 12, 8, 12);
  // A second subpath, so no line joins the two handles.
  handles.moveTo(17, 6);
  handles.lineTo(21, 6);
  handles.lineTo(21, 8);
  handles.quadTo(21, 12, 16, 12);
  QPainterPath stand;
  stand.moveTo(12, 15);
  stand.lineTo(12, 20);
  stand.moveTo(8, 21);
  stand.lineTo(16, 21);
  painter.drawPath(cup);
  painter.drawPath(handles);
  painter.drawPath(stand);
  painter.restore();
}

void paintCallHangUp(QPainter& painter, const QRectF& box) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  scaleToSymbolGrid(painter, box);
  QPainterPath p;
  p.moveTo(2, 17);
  p.quadTo(1, 17, 1, 16);
  p.lineTo(1, 12);
  p.quadTo(1, 7, 12, 7);
  p.quadTo(23, 7, 23, 12);
  p.lineTo(23, 16);
  p.quadTo(23, 17, 22, 17);
  p.lineTo(18, 17);
  p.quadTo(17, 17, 17, 16);
  p.lineTo(17, 12);
  // The curve's middle lies at y = (12 + 2 * 10 + 12) / 4 = 11, which leaves the handset 4 thick
  // below its top at 7.
  p.quadTo(12, 10, 7, 12);
  p.lineTo(7, 16);
  p.quadTo(7, 17, 6, 17);
  p.closeSubpath();
  painter.fillPath(p, Qt::white);
  painter.restore();
}

CallSymbol::CallSymbol(double size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), size_(size), color_(std::move(color)) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize CallSymbol::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

QColor CallSymbol::effectiveColor() const {
  // An invalid colour turns grey whether it was passed in or found around the widget.
  QColor c = color_ ? *color_ : ambientIconColor(this);
  return c.isValid() ? c : QColor(Qt::gray);
}

bool CallSymbol::painted() const { return !KivoraTheme::of(this).mobileMarker; }

void CallSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Centres a fractional size in the rounded-up widget: 20.5 in 21 pixels leaves 0.25 on each
  // side.
  const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  if (painted())
    paintCallSymbol(p, box, effectiveColor());
  else
    KAdaptiveIcon::paint(p, box, fillIcon(KFillGlyph::trophy), effectiveColor(), this);
}

CallHangUp::CallHangUp(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize CallHangUp::sizeHint() const { return QSize(qCeil(kSize), qCeil(kSize)); }

void CallHangUp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintCallHangUp(p, QRectF(0, 0, kSize, kSize));
}

}  // namespace kivora
