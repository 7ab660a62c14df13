#pragma once
#include <QIcon>

namespace kivora {

// The program's icon for the window and the tray, drawn at 16, 32, 48 and
// 64 pixels.
QIcon programIcon();

}  // namespace kivora
