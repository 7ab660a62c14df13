#pragma once
// Renders the events page at desktop (1280) and narrow (560) width in both
// brightnesses, in each view and without events:
// <folder>/events-<width>-<brightness>-<month|week|list|empty>.png, and an
// event's menu form: <folder>/event-menu-1280-<brightness>.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderEventsPageScreens(QApplication& app, const QDir& out);

}  // namespace kivora
