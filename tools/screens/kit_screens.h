#pragma once
// Renders the control kit's people, menus, badges and tips in both
// brightnesses: <folder>/desktop-<brightness>-{menus,avatars,badges,tooltips}.png
// at the desktop width and <folder>/phone-<brightness>-menus.png at 420 px.
#include <QDir>

class QApplication;

namespace kivora {

class DemoState;

void renderKitScreens(QApplication& app, const QDir& out, DemoState& state);

}  // namespace kivora
