/*
 * Drives the event loop by hand, since these pictures are taken without a running application
 * loop.
 */
#include "picture_steps.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "model/async/clock.h"

namespace kivora {

void settleFrames(FakeClock& clock) {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside a running event loop, processEvents() leaves deleteLater() objects waiting, so their
    // deletion is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(50);
  }
}

void savePicture(QWidget& w, const QString& path) {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  if (!w.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

}  // namespace kivora
