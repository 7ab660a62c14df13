#pragma once
// Renders the QR sign-in dialog over the sign-in page and the QR scanner
// with a sign-in to approve, at 1280 pixels in both brightnesses:
// <folder>/qr-login-<brightness>.png and qr-scanner-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderQrScreens(QApplication& app, const QDir& out);

}  // namespace kivora
