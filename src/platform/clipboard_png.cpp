/*
 * Encodes the clipboard's picture as PNG in memory. No picture, a failed encoding and an oversized
 * result all come back as the same empty array.
 */
#include "platform/clipboard_png.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>

namespace kivora {

QByteArray pngWithin(const QImage& image, qint64 limit) {
  if (image.isNull()) return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.size() > limit) return {};
  return png;
}

QByteArray clipboardPng() {
  // Without a running QGuiApplication there is no clipboard to ask.
  QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
  return clipboard ? pngWithin(clipboard->image(), kClipboardPngLimit) : QByteArray();
}

}  // namespace kivora
