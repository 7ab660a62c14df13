#pragma once
// What the desktop source lister decides from plain values: which listed
// windows a share may offer, the source ids and their parsing, whether the
// session can capture at all, and where a picture sits in its thumbnail.
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <set>
#include <vector>

namespace kivora {

// A top-level window as the window manager lists it (_NET_CLIENT_LIST).
struct ListedWindow {
  quint64 id = 0;
  // _NET_WM_PID; none when the window does not say.
  std::optional<qint64> pid;
  QString name;
  // Mapped and visible on the screen (an iconified window is not).
  bool viewable = false;
};

// The windows a share may offer, in the listed order: none of this
// process's (by its id or by the process the window names), none that is
// not viewable (nothing of it can be captured), none without a title (no
// person could tell it), and each window once.
std::vector<ListedWindow> capturableWindows(const std::vector<ListedWindow>& listed, qint64 ownPid,
                                            const std::set<quint64>& ownWindows);

QString screenCaptureSourceId(int index);
QString windowCaptureSourceId(quint64 window);

struct DesktopSourceRef {
  bool screen = false;
  // The screen's index or the window's id.
  quint64 number = 0;
};
// "screen:N" or "window:ID" with ASCII digits only (no sign, no blank, no
// hexadecimal, within 64 bits; a window id is never 0); none otherwise.
std::optional<DesktopSourceRef> parseDesktopSourceId(const QString& id);

// X11 capture works where Qt draws on an X server and the session is not
// a Wayland one (whose X server shows only its own clients' windows).
bool desktopCaptureAvailable(const QString& platformName, const QString& sessionType, bool waylandDisplay);

// Where a picture of `picture` goes inside a thumbnail of `box`: as large
// as fits with its proportions kept, centred; empty for an empty picture.
QRect thumbnailPlacement(QSize picture, QSize box);

}  // namespace kivora
