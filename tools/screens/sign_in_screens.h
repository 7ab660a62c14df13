#pragma once
// Renders the sign-in page's steps in both brightnesses at desktop and
// phone widths: <folder>/sign-in-<width>-<brightness>-<step>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderSignInScreens(QApplication& app, const QDir& out);

}  // namespace kivora
