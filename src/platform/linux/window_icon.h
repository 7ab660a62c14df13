#pragma once
// Another program's window icon, for the screen-share picker: the
// _NET_WM_ICON image nearest 32 pixels, as PNG. Everything that is missing
// or too large gives an empty result, never an error.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kivora {

inline constexpr qint64 kWindowIconPropertyLimit = qint64{1024} * 1024;
inline constexpr qint64 kWindowIconPngLimit = 262'144;

// The window id of a source: ASCII digits only, within 64 bits.
std::optional<quint64> windowSourceId(const QString& text);

// The image of `cardinals` (_NET_WM_ICON: width, height, then width × height
// ARGB pixels, repeated) whose size is nearest `wanted`; null when none is
// well formed.
QImage nearestWindowIcon(const QList<quint32>& cardinals, int wanted = 32);

// The PNG of the window's icon (`sourceId` its id, or "window:" and its id)
// over `display` (an Xlib Display*, Qt's own in
// the program); empty on Wayland, offscreen, for a window that does not
// exist, or beyond the limits.
QByteArray windowIconPng(const QString& sourceId, void* display);
// The same over the application's own X connection.
QByteArray windowIconPng(const QString& sourceId);

}  // namespace kivora
