#pragma once
// Renders the registered-games page at desktop (1100) and phone (420) width
// in both brightnesses: <folder>/games-<width>-<brightness>-<scene>.png for
// the scenes cards, list, empty, scanning and teen.
#include <QDir>

class QApplication;

namespace kivora {

void renderGamesScreens(QApplication& app, const QDir& out);

}  // namespace kivora
