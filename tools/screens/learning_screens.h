#pragma once
// Renders the learning screens in both brightnesses: the learn page's index,
// an article and the offline article at 1280 and 420 pixels
// (learn-<width>-<brightness>-<view>.png), the banner
// (learning-banner-<brightness>.png), the invitation under the title bar's
// inbox button and inline (learning-invitation-<width>-<brightness>.png) and
// the start-up screen (startup-<brightness>.png). The wiki's documents are
// the development service's committed ones, served on loopback.
#include <QDir>

class QApplication;

namespace kivora {

void renderLearningScreens(QApplication& app, const QDir& out);

}  // namespace kivora
