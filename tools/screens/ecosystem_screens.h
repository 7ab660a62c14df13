#pragma once
// Renders the ecosystem footer of the settings' about section
// (ecosystem-footer-<width>-<brightness>.png) at 1280 and 420 pixels in both
// brightnesses: a stored brand list whose brands have logos (white ones for
// the dark theme), one without any and one whose logo fails, so the
// monogram shows beside the logos.
#include <QDir>

class QApplication;

namespace kivora {

void renderEcosystemScreens(QApplication& app, const QDir& out);

}  // namespace kivora
