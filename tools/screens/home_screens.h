#pragma once
// Renders the home hero alone at 1000 (wide) and 600 (narrow) logical pixels
// in both brightnesses: <folder>/hero-<brightness>-<scene>.png for the scenes
// wide, sponsored-narrow, hidden and spotlight.
#include <QDir>

class QApplication;

namespace kivora {

void renderHomeScreens(QApplication& app, const QDir& out);

}  // namespace kivora
