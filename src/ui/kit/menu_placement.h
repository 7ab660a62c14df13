#pragma once
// Where menus, the narrow layout's floating list and tooltip bubbles go: pure
// geometry, so every rule is a table test. Rectangles are in window
// coordinates; a rectangle's right and bottom edges are x + width and
// y + height.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace kivora {

// The side on which a panel opens.
enum class KMenuPlacement { below, above, right, cursor };

// The top-left corner of a panel of `child` placed at `anchor` in a window of
// `window`, kept 8 pixels inside it.
QPointF anchoredMenuPosition(bool alignEnd, const QRectF& anchor, const QSizeF& child, KMenuPlacement placement,
                             const QSizeF& window, double gap, double offset);

// The rectangle a menu for a view `view` anchors at: a small view is its own
// anchor; a large one anchors at a press younger than two seconds inside it,
// else at the focused element inside it, else at itself.
QRectF refineAnchor(const QRectF& view, const std::optional<QRectF>& focus, const std::optional<QPointF>& press,
                    qint64 pressAgeMs);

// The narrow layout's floating list of `count` actions opened at `position`.
QRectF floatingListGeometry(const QSizeF& window, int count, const QPointF& position);

// Where a tooltip bubble stands relative to its control.
enum class KTipSide { up, down, right };

// The side a tip takes when none is given: above its control unless the
// control is too close to the window's top.
KTipSide automaticTipSide(const QRectF& anchor);
// The widest a bubble may be in a window `windowWidth` wide.
double tipMaxWidth(double windowWidth);
// The top-left corner of a bubble of `bubble` for the control at `anchor`.
QPointF tipPosition(KTipSide side, const QRectF& anchor, const QSizeF& bubble, const QSizeF& window);

}  // namespace kivora
