#pragma once
// Renders another person's profile card at 1280 pixels in both brightnesses:
// <folder>/profile-card-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderProfileCardScreens(QApplication& app, const QDir& out);

}  // namespace kivora
