/*
 * Computes where menus, floating lists and tooltips go, without touching a widget. The position
 * functions first choose a spot relative to the anchor, switching sides where a menu would not
 * fit, and then pass both coordinates through clampInside(), which has the last word.
 * refineAnchor() comes before that and narrows a large view to a better anchor.
 */
#include "ui/kit/menu_placement.h"

#include <algorithm>
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

// std::clamp needs its lower bound not to exceed the upper one. A panel 400 wide in a window of
// 300 with a margin of 8 has a room of -108; the max raises that to 8, so the panel starts at the
// margin and runs over the far edge.
double clampInside(double v, double margin, double room) { return std::clamp(v, margin, std::max(margin, room)); }

bool isLarge(const QRectF& r) {
  return r.width() > kMenuMetrics.largeAnchor.width() || r.height() > kMenuMetrics.largeAnchor.height();
}

}  // namespace

QPointF anchoredMenuPosition(bool alignEnd, const QRectF& anchor, const QSizeF& child, KMenuPlacement placement,
                             const QSizeF& window, double gap, double offset) {
  const double m = kMenuMetrics.windowMargin;
  const double w = child.width();
  const double h = child.height();
  const double W = window.width();
  const double H = window.height();
  double x = 0;
  double y = 0;
  switch (placement) {
    case KMenuPlacement::below:
    case KMenuPlacement::above: {
      x = alignEnd ? anchor.right() - w : anchor.left();
      const double belowY = anchor.bottom() + gap;
      const double aboveY = anchor.top() - gap - h;
      const bool belowFits = belowY + h <= H - m;
      const bool aboveFits = aboveY >= m;
      if (placement == KMenuPlacement::below) {
        // Flips only if the other side has room; if neither has, the preferred side stays and the
        // clamp moves the panel. With a window 600 high, margin 8, gap 4, an anchor from 500 to
        // 530 and a panel 200 high, below would end at 734, past 592, so y becomes 500 - 4 - 200 =
        // 296.
        y = !belowFits && aboveFits ? aboveY : belowY;
      } else {
        y = !aboveFits && belowFits ? belowY : aboveY;
      }
      break;
    }
    case KMenuPlacement::right:
      x = anchor.right() + gap;
      // The left side is not tested for room; the clamp settles it if neither side fits.
      if (x + w > W - m) x = anchor.left() - gap - w;
      y = anchor.top() + offset;
      break;
    case KMenuPlacement::cursor:
      x = anchor.left();
      // Each axis flips on its own, so near the bottom right corner the panel opens up and to the
      // left of the point.
      if (x + w > W - m) x = anchor.left() - w;
      y = anchor.top();
      if (y + h > H - m) y = anchor.top() - h;
      break;
  }
  return {clampInside(x, m, W - w - m), clampInside(y, m, H - h - m)};
}

QRectF refineAnchor(const QRectF& view, const std::optional<QRectF>& focus, const std::optional<QPointF>& press,
                    qint64 pressAgeMs) {
  if (!isLarge(view)) return view;
  // One pixel of slack on each side, so a press or focus right at the edge still counts as inside.
  const QRectF grown = view.adjusted(-1, -1, 1, 1);
  if (press && pressAgeMs < kMenuMetrics.pressFreshMs) {
    const QPointF p = *press;
    if (p.x() >= grown.left() && p.x() < grown.right() && p.y() >= grown.top() && p.y() < grown.bottom())
      return QRectF(p, QSizeF(1, 1));
  }
  if (focus) {
    const QRectF f = *focus;
    const bool notEmpty = f.left() < f.right() && f.top() < f.bottom();
    const bool overlaps =
        f.left() < grown.right() && f.right() > grown.left() && f.top() < grown.bottom() && f.bottom() > grown.top();
    // A large focused element would be as vague an anchor as the view itself, so it is passed
    // over.
    if (notEmpty && !isLarge(f) && overlaps) return f;
  }
  return view;
}

QRectF floatingListGeometry(const QSizeF& window, int count, const QPointF& position) {
  const KMenuMetrics& k = kMenuMetrics;
  const double m = k.windowMargin;
  const double width = std::min<double>(k.floatingWidth, window.width() - 2 * m);
  // A negative count is taken as zero rows, and a long list is cut to the window's height less
  // both margins.
  const double height =
      std::min<double>(double(k.floatingRow) * std::max(0, count) + k.floatingExtra, window.height() - 2 * m);
  const double left = clampInside(position.x(), m, window.width() - width - m);
  const double top = clampInside(position.y(), m, window.height() - height - m);
  return {left, top, width, height};
}

KTipSide automaticTipSide(const QRectF& anchor) {
  return anchor.top() >= kTipMetrics.upFrom ? KTipSide::up : KTipSide::down;
}

double tipMaxWidth(double windowWidth) {
  // A window narrower than the inset would give a negative width; 0 is the floor.
  return std::max(0.0, std::min(kTipMetrics.maxWidth, windowWidth - kTipMetrics.widthInset));
}

QPointF tipPosition(KTipSide side, const QRectF& anchor, const QSizeF& bubble, const QSizeF& window) {
  const KTipMetrics& k = kTipMetrics;
  const double w = bubble.width();
  const double h = bubble.height();
  double x = 0;
  double y = 0;
  switch (side) {
    case KTipSide::up:
      x = anchor.center().x() - w / 2;
      y = anchor.top() - h - k.gap;
      break;
    case KTipSide::down:
      x = anchor.center().x() - w / 2;
      y = anchor.bottom() + k.gap;
      break;
    case KTipSide::right:
      x = anchor.right() + k.rightGap;
      y = anchor.center().y() - h / 2;
      break;
  }
  const double m = k.windowMargin;
  return {clampInside(x, m, window.width() - w - m), clampInside(y, m, window.height() - h - m)};
}

}  // namespace kivora
