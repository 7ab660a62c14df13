/*
 * Maps font icons to a symbol and a slash flag, and draws each symbol as strokes on a 24-unit
 * grid. forIcon does the lookup; paint builds the path, strokes it on a separate transparent
 * image, cuts the slash into it and copies the result to the caller's painter. The widget is a
 * thin wrapper that picks a colour and a centred box and calls the same paint, so both uses look
 * alike.
 */
#include "ui/kit/call_glyph.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include "ui/design/kivora_theme.h"
#include "ui/kit/icon_theme.h"

namespace kivora {

namespace {

// Both fonts' glyphs of each call symbol are painted, the fill-only ones too.
const QHash<KIconData, CallGlyphSymbol>& symbols() {
  using K = CallGlyphKind;
  using L = KLineGlyph;
  using F = KFillGlyph;
  // Built on the first lookup and shared afterwards. Several icons may lead to one symbol, and the
  // slashed form is the same kind with the flag set, not a separate path.
  static const QHash<KIconData, CallGlyphSymbol> table{
      {lineIcon(L::microphone), {K::microphone, false}},
      {fillIcon(F::microphone), {K::microphone, false}},
      {lineIcon(L::microphoneOff), {K::microphone, true}},
      {fillIcon(F::microphoneOff), {K::microphone, true}},
      {lineIcon(L::videoCamera), {K::camera, false}},
      {lineIcon(L::camera), {K::camera, false}},
      {fillIcon(F::camera), {K::camera, false}},
      {fillIcon(F::videoCamera), {K::camera, false}},
      {fillIcon(F::cameraOff), {K::camera, true}},
      {fillIcon(F::flipCamera), {K::flip, false}},
      {lineIcon(L::speaker), {K::speaker, false}},
      {fillIcon(F::speaker), {K::speaker, false}},
      {fillIcon(F::sound), {K::speaker, false}},
      {fillIcon(F::speakerOff), {K::speaker, true}},
      {lineIcon(L::headphonesOff), {K::headphones, true}},
      {lineIcon(L::hangUp), {K::hangUp, false}},
      {fillIcon(F::hangUp), {K::hangUp, false}},
      {fillIcon(F::endCall), {K::hangUp, false}},
      {lineIcon(L::headphones), {K::headphones, false}},
      {fillIcon(F::headphones), {K::headphones, false}},
      {lineIcon(L::invite), {K::invite, false}},
      {fillIcon(F::invite), {K::invite, false}},
      {lineIcon(L::chat), {K::chat, false}},
      {fillIcon(F::chat), {K::chat, false}},
      {fillIcon(F::present), {K::screen, false}},
      {lineIcon(L::screen), {K::screen, false}},
      {fillIcon(F::screen), {K::screen, false}},
      {fillIcon(F::party), {K::party, false}},
  };
  return table;
}

// Takes two opposite corners, not a corner and a size: (9, 3) to (15, 15) is 6 wide and 12 high.
void rounded(QPainterPath& p, double x1, double y1, double x2, double y2, double r) {
  p.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)), r, r);
}

// The lens is left open at x = 15, where the body's right edge already closes it.
void camera(QPainterPath& p) {
  rounded(p, 2, 6, 15, 18, 2);
  p.moveTo(15, 10);
  p.lineTo(22, 6);
  p.lineTo(22, 18);
  p.lineTo(15, 14);
}

// Returns the outline to be stroked. Parts that must be solid go into `filled` instead, which has
// to be a valid pointer because the party symbol writes to it.
QPainterPath shapes(CallGlyphKind kind, QPainterPath* filled) {
  QPainterPath p;
  switch (kind) {
    case CallGlyphKind::microphone:
      rounded(p, 9, 3, 15, 15, 3);
      p.moveTo(5, 11);
      p.lineTo(5, 12);
      // The cradle's lowest point is y = (12 + 3·21 + 3·21 + 12) / 8 = 18.75, so it meets the stem
      // that starts at 19.
      p.cubicTo(5, 21, 19, 21, 19, 12);
      p.lineTo(19, 11);
      p.moveTo(12, 19);
      p.lineTo(12, 22);
      p.moveTo(8, 22);
      p.lineTo(16, 22);
      break;
    case CallGlyphKind::camera:
      camera(p);
      break;
    case CallGlyphKind::flip:
      camera(p);
      // The arrow stays within the camera's body, which spans x 2 to 15.
      p.moveTo(5, 12);
      p.lineTo(12, 12);
      p.moveTo(10, 10);
      p.lineTo(12, 12);
      p.lineTo(10, 14);
      break;
    case CallGlyphKind::speaker:
      p.moveTo(3, 9);
      p.lineTo(7, 9);
      p.lineTo(12, 4);
      p.lineTo(12, 20);
      p.lineTo(7, 15);
      p.lineTo(3, 15);
      p.closeSubpath();
      p.moveTo(16, 8);
      p.cubicTo(19, 10, 19, 14, 16, 16);
      p.moveTo(19, 5);
      // The outer wave bulges to x = (19 + 3·24 + 3·24 + 19) / 8 = 22.75; with half the pen's
      // width it reaches 23.75, just inside the grid.
      p.cubicTo(24, 9, 24, 15, 19, 19);
      break;
    case CallGlyphKind::headphones:
      p.moveTo(3, 14);
      p.lineTo(3, 11);
      // Control points at y = 0 bring the band's top to 2.75, not to 0, so the stroke isn't cut
      // off.
      p.cubicTo(3, 0, 21, 0, 21, 11);
      p.lineTo(21, 14);
      rounded(p, 3, 12, 7, 20, 2);
      rounded(p, 17, 12, 21, 20, 2);
      break;
    case CallGlyphKind::invite:
      p.addEllipse(QPointF(9, 7), 3, 3);
      p.moveTo(2, 21);
      p.lineTo(2, 19);
      // The shoulders peak at y = 13. With strokes 2 wide, that leaves a gap of 1 below the head,
      // whose circle ends at 10.
      p.cubicTo(2, 11, 16, 11, 16, 19);
      p.lineTo(16, 21);
      p.moveTo(17, 8);
      p.lineTo(23, 8);
      p.moveTo(20, 5);
      p.lineTo(20, 11);
      break;
    case CallGlyphKind::chat:
      p.moveTo(5, 4);
      p.lineTo(19, 4);
      p.quadTo(21, 4, 21, 6);
      p.lineTo(21, 15);
      p.quadTo(21, 17, 19, 17);
      p.lineTo(10, 17);
      p.lineTo(4, 21);
      p.lineTo(4, 17);
      p.quadTo(2, 17, 2, 15);
      p.lineTo(2, 6);
      p.quadTo(2, 4, 5, 4);
      p.closeSubpath();
      break;
    case CallGlyphKind::screen:
      // The frame starts at x = 8 and ends at 16, leaving its top edge open for the arrow that
      // rises through it to y = 2.
      p.moveTo(8, 4);
      p.lineTo(4, 4);
      p.quadTo(2, 4, 2, 6);
      p.lineTo(2, 16);
      p.quadTo(2, 18, 4, 18);
      p.lineTo(20, 18);
      p.quadTo(22, 18, 22, 16);
      p.lineTo(22, 6);
      p.quadTo(22, 4, 20, 4);
      p.lineTo(16, 4);
      p.moveTo(12, 13);
      p.lineTo(12, 2);
      p.moveTo(8, 6);
      p.lineTo(12, 2);
      p.lineTo(16, 6);
      p.moveTo(12, 18);
      p.lineTo(12, 22);
      p.moveTo(8, 22);
      p.lineTo(16, 22);
      break;
    case CallGlyphKind::party:
      p.moveTo(3, 21);
      p.lineTo(7, 8);
      p.lineTo(16, 17);
      p.closeSubpath();
      p.moveTo(13, 3);
      p.lineTo(12, 6);
      p.moveTo(18, 8);
      p.lineTo(22, 6);
      p.moveTo(18, 13);
      p.lineTo(21, 14);
      // Filled rather than stroked: the 2-unit pen would swell this dot from radius 0.9 to 1.9.
      filled->addEllipse(QPointF(18, 3), 0.9, 0.9);
      break;
    case CallGlyphKind::hangUp:
      p.moveTo(2, 17);
      p.lineTo(2, 12);
      // The outer arc peaks at y = 7.5 and the inner curve at 12, which makes the handset 4.5
      // thick in the middle.
      p.cubicTo(2, 6, 22, 6, 22, 12);
      p.lineTo(22, 17);
      p.lineTo(17, 17);
      p.lineTo(17, 13);
      p.quadTo(12, 11, 7, 13);
      p.lineTo(7, 17);
      p.closeSubpath();
      break;
  }
  return p;
}

}  // namespace

std::optional<CallGlyphSymbol> CallGlyph::forIcon(const std::optional<KIconData>& icon) {
  if (!icon) return std::nullopt;
  const auto& table = symbols();
  const auto it = table.constFind(*icon);
  if (it == table.constEnd()) return std::nullopt;
  return *it;
}

void CallGlyph::paint(QPainter& painter, const QRectF& box, CallGlyphKind kind, bool slashed, const QColor& color) {
  if (box.isEmpty()) return;
  // The glyph gets its own layer so that the slash's gap erases only the
  // glyph, never what lies behind it.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Sized in device pixels for a sharp result: a 20 × 20 box at ratio 1.5 gets 30 × 30. The
  // minimum of 1 × 1 keeps a box that rounds to nothing from giving a null image, which can't be
  // painted on.
  QImage layer((box.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    // This painter lives in its own block so that it has finished with the layer before the layer
    // is drawn.
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales with the path: in a box of 18 the factor is 0.75 and the 2-unit stroke
    // becomes 1.5 wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath dots;
    p.drawPath(shapes(kind, &dots));
    if (!dots.isEmpty()) p.fillPath(dots, color);
    if (slashed) {
      // Clear mode erases whatever the pen covers, so black is arbitrary. The 5-unit cut under the
      // 2-unit slash leaves a gap of 1.5 on each side.
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
      // Normal drawing must be restored first, or the slash itself would erase too.
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.setPen(pen);
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
    }
  }
  // The layer carries its pixel ratio, so it lands at the box's logical size.
  painter.drawImage(box.topLeft(), layer);
}

CallGlyph::CallGlyph(CallGlyphKind kind, bool slashed, double size, std::optional<QColor> color, const QString& label,
                     QWidget* parent)
    : QWidget(parent), kind_(kind), slashed_(slashed), size_(size), color_(std::move(color)) {
  setFixedSize(sizeHint());
  if (!label.isEmpty()) setAccessibleName(label);
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize CallGlyph::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void CallGlyph::setColor(std::optional<QColor> color) {
  if (color == color_) return;
  color_ = std::move(color);
  update();
}

void CallGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The colour, else the surrounding icon colour, else grey.
  QColor c = color_ ? *color_ : ambientIconColor(this);
  if (!c.isValid()) c = QColor(Qt::gray);
  // The widget's side is rounded up, so a fractional glyph is centred in it: size 17.5 in a widget
  // of 18 starts at 0.25.
  const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  paint(p, box, kind_, slashed_, c);
}

}  // namespace kivora
