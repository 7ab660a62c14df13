#pragma once
// Renders the shell's pages in both brightnesses: the start-up screen, the
// wide and narrow window with its bar, the restricted account, the signed-in
// frame with the break reminder, and the quick switcher and shortcut list
// over it: <folder>/shell-<scene>-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderShellScreens(QApplication& app, const QDir& out);

}  // namespace kivora
