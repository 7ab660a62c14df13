#pragma once
// What a screen share captures, for rooms and calls alike: the window or
// the monitor the person picked. A monitor's place on the X screen is looked
// up when the share starts, so a share follows the desktop as it is then.
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/media/media_engines.h"

namespace kivora {

// The part of the X screen that each monitor (the listing's "screen:N")
// shows now, in root coordinates; none when no X server answers.
using ScreenAreaLookup = std::function<std::optional<std::vector<QRect>>()>;

// The monitors of this session's X server ($DISPLAY).
ScreenAreaLookup desktopScreenAreas();

// The window a source id "window:ID" names (decimal or 0x hexadecimal);
// none for a whole screen ("screen:N") and for anything that does not parse.
std::optional<quint64> sourceWindow(const QString& sourceId);
// The monitor a source id "screen:N" names (ASCII digits only); none for
// anything else.
std::optional<int> sourceScreen(const QString& sourceId);

// Points a screen capture at one window, or else at one monitor's
// rectangle as `areas` gives it now; naming neither, at the whole screen
// (the engines refuse a share without a source before). Throws
// ScreenCaptureRefused for a monitor that is not there (any more): the
// share ends quietly, as for a source nobody picked. Without an X server to
// ask, the whole screen stays the target, and its capture fails to open as
// it would.
void aimScreenCapture(VideoSourceSpec& spec, std::optional<quint64> window, std::optional<int> screen,
                      const ScreenAreaLookup& areas);

}  // namespace kivora
