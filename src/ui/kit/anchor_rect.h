#pragma once
// Where a menu for a view anchors: the view's rectangle in its window, or,
// for a large view, the point just pressed inside it or the focused element
// inside it. The last press of the pointer anywhere is recorded by a tracker
// installed on first use.
#include <QPointF>
#include <QRectF>
#include <optional>

class QWidget;

namespace kivora {

// Installs the press tracker (once per process).
void trackPointerPresses();
// The rectangle to anchor a menu for `view` at, in its window's
// coordinates; empty when the view is not laid out.
QRectF anchorRectOf(const QWidget* view);
// A view's own rectangle in its window's coordinates.
QRectF windowRectOf(const QWidget* view);

// The last press the tracker saw: its position on the screen and when.
struct PointerPress {
  QPointF globalPosition;
  qint64 atMs = 0;
};
std::optional<PointerPress> lastPointerPress();
// For tests and the press router: records a press now.
void recordPointerPress(const QWidget* receiver, QPointF globalPosition);

}  // namespace kivora
