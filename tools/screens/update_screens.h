#pragma once
// Renders the update strip in each stage a person meets and the unsupported
// gate, at desktop (1100) and phone (420) width in both brightnesses:
// <folder>/update-<width>-<brightness>-<stage>.png and
// <folder>/update-gate-<width>-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderUpdateScreens(QApplication& app, const QDir& out);

}  // namespace kivora
