#pragma once
// The desktop's screens (RandR monitors) and the window manager's windows
// (_NET_CLIENT_LIST) with their thumbnails, read over a connection of its
// own on a worker thread: XCB answers each request's failure with that
// request, so no process-wide Xlib error handler is touched while the
// interface thread uses its own.
#include <QByteArray>
#include <QRect>
#include <optional>
#include <set>
#include <vector>

#include "platform/desktop_sources.h"

namespace kivora {

// The listing itself, on the calling thread: `display` is an X display name
// (empty: $DISPLAY). Windows of `ownPid` and those in `ownWindows` are left
// out. Empty when no X server answers.
std::vector<DesktopCaptureSource> listX11DesktopSources(const QByteArray& display, QSize thumbnail, qint64 ownPid,
                                                        const std::set<quint64>& ownWindows);

// The part of the X screen that each "screen:N" of the listing above
// shows, in root coordinates and the listing's order, as the server has its
// monitors now (empty for one that lies off the screen); none when no X
// server answers.
std::optional<std::vector<QRect>> x11ScreenAreas(const QByteArray& display);

class X11DesktopSources final : public DesktopSourceLister {
 public:
  // Empty on Wayland and offscreen; else the listing above on $DISPLAY,
  // without this program's windows, off the interface thread.
  QCoro::Task<std::vector<DesktopCaptureSource>> list(QSize thumbnail) override;
  bool available() const override;
};

}  // namespace kivora
