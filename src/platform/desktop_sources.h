#pragma once
// The screens and windows a screen share can capture, each with a small
// JPEG picture of what it shows, for the share picker and for the checks
// that a shared source (and its sound) is one the person chose. On an X11
// desktop they come from the X server; on Wayland, where no client may see
// other programs' windows, and without a display the list is empty.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <vector>
#include <qcoro/qcorotask.h>

namespace kivora {

struct DesktopCaptureSource {
  // "screen:N" (the monitor's place in the server's list, from 0) or
  // "window:ID" (the X11 window id in decimal).
  QString id;
  QString name;
  // "screen" or "window".
  QString type;
  // JPEG of exactly the size asked for (the picture fitted inside, on
  // black); empty when it could not be taken.
  QByteArray thumbnail;
};

class DesktopSourceLister {
 public:
  virtual ~DesktopSourceLister() = default;
  // Screens first, then windows in the window manager's order. Never
  // throws; the work runs off the interface thread.
  virtual QCoro::Task<std::vector<DesktopCaptureSource>> list(QSize thumbnail) = 0;
  // Whether this session can capture the desktop at all (no Wayland, a
  // display), answered at once without listing anything.
  virtual bool available() const { return true; }
};

}  // namespace kivora
