#pragma once
// Renders the call screens' pieces in both brightnesses: at 1280 px
// call-desktop-<b>-mosaic, -focused, -fullscreen and -connection, the
// painted glyphs call-glyphs-<b>, at 420 px call-phone-<b>-sheet, and the
// runner's call overlay window call-overlay-window.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderCallScreens(QApplication& app, const QDir& out);

}  // namespace kivora
