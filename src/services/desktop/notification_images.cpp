#include "services/desktop/notification_images.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <stdexcept>

namespace kivora {

namespace {

constexpr int kSide = 128;
constexpr QRgb kDisc = 0xFF304067;
// A picture that says it is larger than this is refused before decoding: a
// small file can declare a huge canvas.
constexpr qint64 kMaxDeclaredPixels = qint64{64} * 1000 * 1000;

constexpr int kPngQuality = 90;

const QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

QString hashName(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".png");
}

// The first frame of `bytes` decoded at `size`, or of its own size when
// `size` is empty; a null image when it does not decode.
QImage decodeFirstFrame(const QByteArray& bytes, const std::function<QSize(QSize)>& size) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxDeclaredPixels) return QImage();
  const QSize wanted = size(declared);
  if (wanted.isValid()) reader.setScaledSize(wanted);
  QImage image = reader.read();
  // A reader that cannot scale while decoding leaves it to us.
  if (!image.isNull() && wanted.isValid() && image.size() != wanted)
    image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

QByteArray encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The lightest compression: a photo barely shrinks, and the stronger
  // levels cost more than the rest of the badge.
  if (!image.save(&buffer, "PNG", kPngQuality)) return QByteArray();
  return png;
}

}  // namespace

QString senderInitials(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
  QString initials;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
    const QString& word = words[i];
    // A whole code point: a letter beyond the first plane takes two units.
    const qsizetype units = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
    initials += word.left(units);
  }
  return initials.toUpper();
}

QByteArray renderNotificationAvatar(const std::optional<QByteArray>& bytes, const QString& name) {
  QImage canvas(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QImage picture;
  if (bytes && !bytes->isEmpty() && bytes->size() <= NotificationImages::kMaxBytes)
    picture = decodeFirstFrame(*bytes, [](QSize) { return QSize(kSide, kSide); });
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kDisc));
    painter.drawEllipse(QPointF(64, 64), 63, 63);
    const QRectF box(5, 5, 118, 118);
    QPainterPath clip;
    clip.addEllipse(box);
    painter.setClipPath(clip);
    if (!picture.isNull()) {
      painter.drawImage(box, picture);
    } else {
      QFont font = QGuiApplication::font();
      font.setPixelSize(46);
      font.setWeight(QFont::Bold);
      painter.setFont(font);
      painter.setPen(Qt::white);
      const QString initials = senderInitials(name.isEmpty() ? QStringLiteral("Kivora") : name);
      painter.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, initials);
    }
  }
  QByteArray png = encodePng(canvas);
  if (png.isEmpty()) throw std::runtime_error("avatar_png");
  return png;
}

NotificationImages::NotificationImages(QString folder) : folder_(std::move(folder)) {}

QString NotificationImages::avatarPath(const QString& address, const QString& name) const {
  return QDir(folder_).filePath(hashName(QStringLiteral("avatar-v2|") + address + QLatin1Char('|') + name));
}

QString NotificationImages::previewPath(const QString& address) const {
  return QDir(folder_).filePath(hashName(QStringLiteral("live-v1|") + address));
}

bool NotificationImages::ensureFolder() const {
  if (folder_.isEmpty()) return false;
  if (!QDir().mkpath(folder_)) return false;
  // Also tightens a folder an older run left open.
  return QFile::setPermissions(folder_, kOwnerFolder);
}

bool NotificationImages::writePrivately(const QString& path, const QByteArray& bytes) {
  // Written aside and renamed, so the server never reads half a picture. The
  // bytes are flushed to the system, not synced to the disk: the file is a
  // cache, and a sync costs more than drawing the badge again (a file that a
  // crash left empty is drawn again).
  const QString partial = path + QStringLiteral(".part");
  QFile file(partial);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerFile)) return false;
  bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  if (written) written = file.setPermissions(kOwnerFile);
  if (written) {
    QFile::remove(path);
    written = QFile::rename(partial, path);
  }
  if (!written) QFile::remove(partial);
  return written;
}

void NotificationImages::trim(const QString& keep) const {
  const QFileInfoList files =
      QDir(folder_).entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time | QDir::Reversed);
  qsizetype extra = files.size() - kMaxFiles;
  for (const QFileInfo& file : files) {
    if (extra <= 0) break;
    if (file.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
    if (QFile::remove(file.absoluteFilePath())) --extra;
  }
}

QCoro::Task<std::optional<QByteArray>> NotificationImages::fetchBytes(Fetcher fetch, QString address) {
  if (!fetch || address.isEmpty()) co_return std::nullopt;
  try {
    QCoro::Task<QByteArray> fetching = fetch(std::move(address));
    QByteArray bytes = co_await std::move(fetching);
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) co_return std::nullopt;
    co_return bytes;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> NotificationImages::avatar(QString address, QString name, Fetcher fetch,
                                                               StillCurrent current) {
  try {
    if (!ensureFolder()) co_return std::nullopt;
    const QString path = avatarPath(address, name);
    if (QFileInfo(path).size() <= 0) {
      QCoro::Task<std::optional<QByteArray>> fetching = fetchBytes(std::move(fetch), address);
      const std::optional<QByteArray> bytes = co_await std::move(fetching);
      const QByteArray png = renderNotificationAvatar(bytes, name);
      if (current && !current()) co_return std::nullopt;
      // The folder may have gone with a sign-out and come back meanwhile.
      if (!ensureFolder() || !writePrivately(path, png)) co_return std::nullopt;
    }
    trim(path);
    co_return path;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> NotificationImages::livePreview(QString address, Fetcher fetch,
                                                                    StillCurrent current) {
  if (address.isEmpty() || !fetch) co_return std::nullopt;
  try {
    const QString path = previewPath(address);
    QCoro::Task<std::optional<QByteArray>> fetching = fetchBytes(std::move(fetch), address);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!bytes) co_return std::nullopt;
    const QImage frame = decodeFirstFrame(*bytes, [](QSize declared) {
      if (!declared.isValid() || declared.width() <= kPreviewWidth) return QSize();
      const int height = std::max(1, int(qint64(declared.height()) * kPreviewWidth / declared.width()));
      return QSize(kPreviewWidth, height);
    });
    if (frame.isNull()) co_return std::nullopt;
    const QByteArray png = encodePng(frame);
    if (png.isEmpty() || (current && !current())) co_return std::nullopt;
    if (!ensureFolder() || !writePrivately(path, png)) co_return std::nullopt;
    if (current && !current()) {
      QFile::remove(path);
      co_return std::nullopt;
    }
    co_return path;
  } catch (...) {
    co_return std::nullopt;
  }
}

void NotificationImages::clear() {
  if (folder_.isEmpty()) return;
  QDir dir(folder_);
  if (dir.exists()) dir.removeRecursively();
}

}  // namespace kivora
