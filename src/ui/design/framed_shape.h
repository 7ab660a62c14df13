#pragma once
// A rounded box with a one-pixel frame, painted as two fills. Stroking an
// antialiased outline costs a blend per pixel along its whole length; the
// frame as a filled ring costs a span per line, which matters for boxes
// painted on every scroll frame (code blocks, link cards).
#include <QColor>
#include <QRectF>

class QPainter;

namespace kivora {

// Fills `box` with `fill` (none when invalid) inside a frame of `frame`
// one pixel wide, its outer corners of `radius`.
void paintFramedRoundedRect(QPainter& painter, const QRectF& box, double radius, const QColor& fill,
                            const QColor& frame);

}  // namespace kivora
