#pragma once
// Renders the whole home page in both brightnesses: <folder>/home-<width>-
// <brightness>.png at 1440, 1100, 800 and 420 logical pixels over a pulse
// with every section filled, and home-1280-<brightness>-loading.png (the
// pulse not answered yet) and home-1280-<brightness>-quiet.png (an empty
// pulse).
#include <QDir>

class QApplication;

namespace kivora {

void renderHomePageScreens(QApplication& app, const QDir& out);

}  // namespace kivora
