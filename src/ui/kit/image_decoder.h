#pragma once
// Decoding picture bytes at the size they are shown at, off the interface
// thread. The header is read first: a file that declares more pixels than
// the bounds allow is refused before a single row is decoded, whatever its
// bytes hold.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include "ui/kit/image_rules.h"

namespace kivora {

struct DecodedImage {
  QImage image;
  // The size the header declares.
  QSize intrinsic;
  // More than one frame: the picture can play.
  bool animated = false;
  // Empty on success.
  QString error;
};

// Decodes on the calling thread.
DecodedImage decodeImageBytes(const QByteArray& bytes, KImageFit fit, std::optional<int> widthPx,
                              std::optional<int> heightPx);

// Decodes on a worker thread and calls `done` on the interface thread,
// unless `guard` is gone by then.
void decodeImageBytesAsync(QByteArray bytes, KImageFit fit, std::optional<int> widthPx, std::optional<int> heightPx,
                           QObject* guard, std::function<void(DecodedImage)> done);

}  // namespace kivora
