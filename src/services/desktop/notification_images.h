#pragma once
// The pictures of desktop notifications, as files the notification server can
// read: the sender's or the server's picture as a round 128 x 128 badge (the
// initials when there is no usable picture) and a live stream's preview at
// most 640 wide. Each badge is drawn once per address and name and then
// served from its file; the folder keeps at most 64 files. Contacts'
// pictures are private: the folder is the user's alone (0700), each file too
// (0600).
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

// Up to two upper-case initials: the first character of each of the first
// two words.
QString senderInitials(const QString& name);

// The round badge as PNG bytes: the picture (1 byte to 2 MiB, decoded
// straight at 128 x 128, stretched) or the initials of the name ("K" for no
// name) on a dark blue disc. Throws std::runtime_error "avatar_png" when the
// encoder gives nothing.
QByteArray renderNotificationAvatar(const std::optional<QByteArray>& bytes, const QString& name);

class NotificationImages {
 public:
  using Fetcher = std::function<QCoro::Task<QByteArray>(QString address)>;
  // True while the picture may still be kept: the account did not change.
  using StillCurrent = std::function<bool()>;

  static constexpr int kMaxFiles = 64;
  static constexpr qint64 kMaxBytes = qint64{2} * 1024 * 1024;
  static constexpr int kPreviewWidth = 640;

  // `folder`: where the files go; empty keeps no pictures.
  explicit NotificationImages(QString folder);

  const QString& folder() const { return folder_; }
  // The badge file's path for this address and name.
  QString avatarPath(const QString& address, const QString& name) const;
  QString previewPath(const QString& address) const;

  // The badge file for the sender's or the server's picture, drawn now when
  // there is none yet; none when it could not be made or the account changed
  // meanwhile. `fetch` may be empty (the initials).
  QCoro::Task<std::optional<QString>> avatar(QString address, QString name, Fetcher fetch, StillCurrent current);
  // The preview file of a live stream; none without an address, a fetcher or
  // a decodable picture, or when the account changed meanwhile.
  QCoro::Task<std::optional<QString>> livePreview(QString address, Fetcher fetch, StillCurrent current);

  // Deletes the folder and everything in it (sign-out).
  void clear();

  // The fetcher's bytes, or none for a failure or more than 2 MiB.
  static QCoro::Task<std::optional<QByteArray>> fetchBytes(Fetcher fetch, QString address);

 private:
  bool ensureFolder() const;
  // Keeps the newest kMaxFiles files, never `keep`.
  void trim(const QString& keep) const;
  static bool writePrivately(const QString& path, const QByteArray& bytes);

  QString folder_;
};

}  // namespace kivora
