#pragma once
// The downloaded bytes of pictures, held in memory for the signed-in user:
// avatars and icons that repeat across a screen are fetched once, and every
// view of one address gets the same buffer. Bounded by count and by bytes,
// least recently used first out. Nothing goes to disk, and nothing of one
// account outlives a change of account: bytes and the pixmaps decoded from
// them are dropped the moment the signed-in user changes.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>
#include <QHash>

namespace kivora {

class AppContext;
struct ImageBytesCacheFetch;

// The pending or settled bytes of one download, shared by every view that
// asked for its address. Once settled it stays settled.
class ImageBytes {
 public:
  enum class Status { loading, ready, failed };

  Status status() const { return status_; }
  bool settled() const { return status_ != Status::loading; }
  const QByteArray& bytes() const { return bytes_; }
  const QString& error() const { return error_; }
  // Unique per download for the life of the process: the key of what is
  // decoded from these bytes.
  quint64 serial() const { return serial_; }
  // The account generation of the cache that made it.
  quint64 generation() const { return generation_; }

  // Calls `fn` once when the bytes settle, at once when they have; never
  // after `guard` is gone.
  void whenSettled(QObject* guard, std::function<void()> fn);

  // A result that failed before any request (an address that may not be
  // fetched).
  static std::shared_ptr<ImageBytes> refused(const QString& why);

 private:
  friend class ImageBytesCache;
  friend struct ImageBytesCacheFetch;
  void settle(Status status, QByteArray bytes, QString error);

  Status status_ = Status::loading;
  QByteArray bytes_;
  QString error_;
  quint64 serial_ = 0;
  quint64 generation_ = 0;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters_;
};

using ImageBytesPtr = std::shared_ptr<ImageBytes>;

class ImageBytesCache : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxEntries = 128;
  static constexpr qint64 kMaxBytes = 33554432;  // 32 MiB of settled bytes

  // The one cache of `app`, made on first use as its child.
  static ImageBytesCache& of(AppContext& app);

  explicit ImageBytesCache(AppContext& app);
  ~ImageBytesCache() override;

  // The bytes of `address` (a service path or an absolute address), shared
  // by every caller; an address outside the allowed sources fails at once,
  // without a request and without an entry.
  ImageBytesPtr load(const QString& address);
  // Drops one entry (the views that hold its bytes keep them).
  void remove(const QString& address);
  // Drops every entry and every pixmap decoded from them.
  void clear();

  int entryCount() const { return int(index_.size()); }
  qint64 totalBytes() const { return totalBytes_; }
  bool contains(const QString& address) const;
  // The user the entries belong to.
  const QString& userId() const { return userId_; }

  // Decoded pixmaps live in Qt's pixmap cache under this key: the bytes'
  // serial and the decoded size, never an address, so a new download of
  // the same address never meets a stale picture.
  static QString pixmapKey(quint64 serial, QSize size);
  // Whether a picture decoded from `bytes` may go into the pixmap cache: not
  // when its bytes belong to an account that is gone.
  bool mayCachePixmap(const ImageBytes& bytes) const { return bytes.generation() == generation_; }
  // Notes a pixmap cached for `bytes`, so it goes with its entry.
  void rememberPixmap(const ImageBytes& bytes, const QString& key);

 private:
  struct Entry {
    QString address;
    ImageBytesPtr bytes;
    std::optional<qint64> size;
  };
  using Entries = std::list<Entry>;

  void evict(Entries::iterator it);
  void dropPixmaps(quint64 serial);
  void arrived(const QString& address, const ImageBytesPtr& pending, qint64 size);
  void failed(const QString& address, const ImageBytesPtr& pending);
  // The account the cache serves changed: everything of the last one goes.
  void followAccount();

  AppContext& app_;
  QString userId_;
  quint64 generation_ = 1;
  // Least recently used first.
  Entries entries_;
  QHash<QString, Entries::iterator> index_;
  qint64 totalBytes_ = 0;
  QHash<quint64, QStringList> pixmaps_;

  friend struct ImageBytesCacheFetch;
};

}  // namespace kivora
