#pragma once
// The picture on the clipboard as PNG, for pasting into a message.
#include <QByteArray>
#include <QImage>

namespace kivora {

inline constexpr qint64 kClipboardPngLimit = 26'214'400;

// Empty when the clipboard holds no picture or its PNG passes 25 MiB.
QByteArray clipboardPng();
// The PNG of `image` when it fits `limit`; empty otherwise.
QByteArray pngWithin(const QImage& image, qint64 limit);

}  // namespace kivora
