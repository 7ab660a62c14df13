#pragma once
// Renders the settings page: <folder>/settings-desktop-<brightness>-<section>.png
// at 1280 px for the account, two-step set-up, appearance, accessibility,
// language, about, privacy (adult and teen), usage, sessions, connections
// and a search; settings-phone-<brightness>-<index|account|privacy>.png at
// 420 px.
#include <QDir>

class QApplication;

namespace kivora {

void renderSettingsScreens(QApplication& app, const QDir& out);

}  // namespace kivora
