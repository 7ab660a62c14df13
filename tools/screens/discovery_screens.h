#pragma once
// Renders the server directory and the invite views in both brightnesses:
// explore-{1280,420}-{dark,light}-{grid,list,loading,live}.png,
// explore-preview-{1280,420}-{dark,light}.png, invite-card-{dark,light}.png,
// invite-qr-{dark,light}.png and invitations-{1280,420}-{dark,light}.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderDiscoveryScreens(QApplication& app, const QDir& out);

}  // namespace kivora
