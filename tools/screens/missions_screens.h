#pragma once
// Renders the missions page (missions-<width>-<brightness>.png) and the free
// asset library (free-library-<width>-<brightness>.png) at 1280 and 420
// pixels in both brightnesses, for an account with two missions done.
#include <QDir>

class QApplication;

namespace kivora {

void renderMissionsScreens(QApplication& app, const QDir& out);

}  // namespace kivora
