#pragma once
// Renders the voice pages at 1280 and 420 pixels in both brightnesses:
// <folder>/voice-desktop-<brightness>-<scene>.png (empty, preview,
// connecting, room, room-chat, stage, picker, sidebar, sources, camera-menu) and
// <folder>/voice-phone-<brightness>-<scene>.png (room, picker).
#include <QDir>

class QApplication;

namespace kivora {

void renderVoiceScreens(QApplication& app, const QDir& out);

}  // namespace kivora
