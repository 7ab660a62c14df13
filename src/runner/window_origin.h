#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kivora {

// The main window's size in logical pixels.
inline constexpr QSize kMainWindowSize{1440, 900};

// Where the main window opens: half of what the work area's width and height
// exceed the window's (0 where they do not), measured from the screen's own
// top-left corner: a panel on the left or top moves the centre, not the
// origin. Both rectangles in logical pixels.
QPoint mainWindowOrigin(const QRect& screenGeometry, const QRect& workArea, QSize size = kMainWindowSize);

}  // namespace kivora
