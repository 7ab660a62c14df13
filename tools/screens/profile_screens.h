#pragma once
// Renders the profile screens at 1280 and 420 pixels in both brightnesses:
// profile-<w>-<b>-{self,other,editing}.png, profile-editor-1280-<b>.png,
// status-{editor,picker}-<w>-<b>.png, person-menu-<w>-<b>.png and
// identity-card-<w>-<b>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderProfileScreens(QApplication& app, const QDir& out);

}  // namespace kivora
