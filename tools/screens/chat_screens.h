#pragma once
// Renders the chat page in both brightnesses: a history with every kind of
// message, a jump into a context window, an empty channel, service notices,
// the message menu, the pins panel, a direct message's profile and a
// group's members, wide and narrow: <folder>/chat-<width>-<brightness>-<scene>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderChatScreens(QApplication& app, const QDir& out);

}  // namespace kivora
