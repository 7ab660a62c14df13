#pragma once
// Renders the release notes in both brightnesses: the what's-new dialog over
// a window (news-dialog-<brightness>.png) and the release-notes screen at
// 1280 and 420 pixels (news-<width>-<brightness>.png), from a canned feed.
#include <QDir>

class QApplication;

namespace kivora {

void renderNewsScreens(QApplication& app, const QDir& out);

}  // namespace kivora
