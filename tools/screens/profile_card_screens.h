#pragma once
// Renders another person's profile card at 1280 pixels in both brightnesses:
// <folder>/profile-card-<brightness>.png, and the badge pills in a wide and a
// narrow column: user-badges-{wide,narrow}-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderProfileCardScreens(QApplication& app, const QDir& out);

}  // namespace kivora
