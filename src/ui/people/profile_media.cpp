/*
 * Turns picture bytes into a framed PNG on a thread of the Qt pool. The worker reports a failure
 * as a text key in PreparedMedia, and prepare turns that key into an exception in the waiting
 * coroutine.
 */
#include "ui/people/profile_media.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace kivora {

namespace {

constexpr qint64 kMediaMaxPixels = 40'000'000;
constexpr int kAvatarWidth = 512;
constexpr int kBannerWidth = 1200;

struct PreparedMedia {
  QByteArray bytes;
  QString error;
};

PreparedMedia prepareMediaOnWorker(QByteArray bytes, bool banner, double x, double y, double zoom) {
  if (bytes.isEmpty() || bytes.size() > kProfileImageLimit) return {{}, QStringLiteral("profileImageSize")};
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size is asked for before the pixels are decoded, so a huge picture is refused without
  // allocating it. The product is taken in qint64, as two int sides could overflow; 8000 x 5000 is
  // exactly the limit and passes.
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kMediaMaxPixels)
    return {{}, QStringLiteral("profileImageInvalid")};
  const QImage image = reader.read();
  if (image.isNull()) return {{}, QStringLiteral("profileImageInvalid")};
  zoom = qBound(1.0, zoom, 4.0);
  const double ratio = banner ? 3.0 : 1.0;
  // The largest frame of the wanted ratio that fits. For an avatar from 4000 x 3000 at zoom 1, w
  // and h start at 4000, h exceeds 3000, and both become 3000.
  double w = image.width() / zoom;
  double h = w / ratio;
  if (h > image.height() / zoom) {
    h = image.height() / zoom;
    w = h * ratio;
  }
  // x and y give the frame's centre as fractions of the picture. In that example x = 0.5 gives
  // 2000 - 1500 = 500, while x = 0 would give -1500 and is held at 0.
  const double left = qBound(0.0, qBound(0.0, x, 1.0) * image.width() - w / 2, image.width() - w);
  const double top = qBound(0.0, qBound(0.0, y, 1.0) * image.height() - h / 2, image.height() - h);
  QImage framed = image.copy(QRectF(left, top, w, h).toRect());
  const int widest = banner ? kBannerWidth : kAvatarWidth;
  if (framed.width() > widest) framed = framed.scaledToWidth(widest, Qt::SmoothTransformation);
  QByteArray out;
  QBuffer sink(&out);
  sink.open(QIODevice::WriteOnly);
  framed.save(&sink, "PNG");
  return {out, {}};
}

}  // namespace

QCoro::Task<ProfileMedia> ProfileMedia::prepare(QByteArray bytes, bool banner, double x, double y, double zoom) {
  QFuture<PreparedMedia> working = QtConcurrent::run(prepareMediaOnWorker, std::move(bytes), banner, x, y, zoom);
  const PreparedMedia done = co_await working;
  if (!done.error.isEmpty()) throw std::runtime_error(done.error.toStdString());
  co_return ProfileMedia{done.bytes, banner ? QStringLiteral("banner.png") : QStringLiteral("avatar.png")};
}

QCoro::Task<std::optional<ProfileMedia>> cropProfileMedia(QWidget* context, QByteArray bytes, bool banner) {
  Q_UNUSED(context);
  QCoro::Task<ProfileMedia> preparing = ProfileMedia::prepare(std::move(bytes), banner);
  co_return co_await std::move(preparing);
}

}  // namespace kivora
