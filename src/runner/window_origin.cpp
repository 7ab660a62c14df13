/*
 * Centres the main window by the work area's size, each axis on its own.
 */
#include "runner/window_origin.h"

namespace kivora {

QPoint mainWindowOrigin(const QRect& screenGeometry, const QRect& workArea, QSize size) {
  const int width = workArea.width();
  const int height = workArea.height();
  // A work area 1920 wide gives (1920 - 1440) / 2 = 240.
  const int x = width > size.width() ? (width - size.width()) / 2 : 0;
  const int y = height > size.height() ? (height - size.height()) / 2 : 0;
  return screenGeometry.topLeft() + QPoint(x, y);
}

}  // namespace kivora
