#pragma once
// Renders the events calendar's editor, detail and feed panel at desktop
// (1280) and phone (420) width in both brightnesses:
// <folder>/event-editor-<width>-<brightness>.png,
// <folder>/event-detail-<width>-<brightness>.png and
// <folder>/calendar-feed-1280-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderEventsScreens(QApplication& app, const QDir& out);

}  // namespace kivora
