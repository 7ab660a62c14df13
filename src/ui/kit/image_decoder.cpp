#include "ui/kit/image_decoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace kivora {

DecodedImage decodeImageBytes(const QByteArray& bytes, KImageFit fit, std::optional<int> widthPx,
                              std::optional<int> heightPx) {
  DecodedImage out;
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  out.intrinsic = reader.size();
  if (!out.intrinsic.isValid()) {
    out.error = reader.canRead() ? QStringLiteral("The picture does not say its size.") : reader.errorString();
    return out;
  }
  // The bound is ours, not Qt's allocation limit, which stays where it is.
  if (!imageHeaderAcceptable(out.intrinsic)) {
    out.error = QStringLiteral("The picture is too large to show.");
    return out;
  }
  out.animated = reader.supportsAnimation() && reader.imageCount() != 1;
  const QSize target = decodeSize(fit, widthPx, heightPx, out.intrinsic);
  if (target != out.intrinsic && target.isValid()) reader.setScaledSize(target);
  if (!reader.read(&out.image) || out.image.isNull()) {
    out.image = QImage();
    out.error = reader.errorString();
    return out;
  }
  // A header can declare less than its file decodes to (a GIF's first frame
  // smaller than its screen): the bounds and the box hold for what was read.
  if (!imageHeaderAcceptable(out.image.size())) {
    out.image = QImage();
    out.error = QStringLiteral("The picture is too large to show.");
    return out;
  }
  if (target.isValid()) {
    QSize box = target;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
    if (out.image.width() > box.width() || out.image.height() > box.height()) {
      const QSize fitted = out.image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
      out.image = out.image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  return out;
}

void decodeImageBytesAsync(QByteArray bytes, KImageFit fit, std::optional<int> widthPx, std::optional<int> heightPx,
                           QObject* guard, std::function<void(DecodedImage)> done) {
  QPointer<QObject> alive(guard);
  QThreadPool::globalInstance()->start(
      [bytes = std::move(bytes), fit, widthPx, heightPx, alive = std::move(alive), done = std::move(done)]() mutable {
        DecodedImage decoded = decodeImageBytes(bytes, fit, widthPx, heightPx);
        // Back on the interface thread; the guard is read only there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = std::move(alive), done = std::move(done), decoded = std::move(decoded)]() mutable {
              if (alive) done(std::move(decoded));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace kivora
