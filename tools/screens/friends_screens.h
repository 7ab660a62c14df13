#pragma once
// Renders the friends, group, inbox and message search screens at 1280 and
// 420 pixels in both brightnesses: friends-<w>-<b>-{online,add}.png,
// new-group-<w>-<b>.png, inbox-<w>-<b>.png and search-<w>-<b>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderFriendsScreens(QApplication& app, const QDir& out);

}  // namespace kivora
