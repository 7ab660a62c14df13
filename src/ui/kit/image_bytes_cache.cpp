#include "ui/kit/image_bytes_cache.h"

#include <QPixmapCache>
#include <atomic>
#include "data/api_error.h"
#include "model/async/detach.h"
#include "ui/app_context_interface.h"
#include "ui/kit/image_rules.h"

namespace kivora {

namespace {

quint64 nextSerial() {
  static std::atomic<quint64> serial{0};
  return ++serial;
}

}  // namespace

struct ImageBytesCacheFetch {
  // A coroutine of its own, its parameters by value: the cache, the view
  // and the context may all be gone when the bytes arrive.
  static QCoro::Task<void> run(QPointer<ImageBytesCache> cache, QPointer<AppContext> app, QString address, QString url,
                               ImageBytesPtr pending) {
    if (!app) {
      pending->settle(ImageBytes::Status::failed, {}, QStringLiteral("No state"));
      co_return;
    }
    QByteArray body;
    QString error;
    try {
      QCoro::Task<QByteArray> download = app->downloadImage(url);
      body = co_await std::move(download);
    } catch (const ApiError& e) {
      error = e.message().isEmpty() ? e.code() : e.message();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    // Recorded (or removed) first, so that a view woken below that asks
    // again finds the settled entry.
    if (cache) {
      if (error.isEmpty()) {
        cache->arrived(address, pending, body.size());
      } else {
        cache->failed(address, pending);
      }
    }
    if (error.isEmpty()) {
      pending->settle(ImageBytes::Status::ready, std::move(body), {});
    } else {
      pending->settle(ImageBytes::Status::failed, {}, error);
    }
  }
};

void ImageBytes::whenSettled(QObject* guard, std::function<void()> fn) {
  if (settled()) {
    if (guard) fn();
    return;
  }
  waiters_.emplace_back(QPointer<QObject>(guard), std::move(fn));
}

void ImageBytes::settle(Status status, QByteArray bytes, QString error) {
  if (settled()) return;
  status_ = status;
  bytes_ = std::move(bytes);
  error_ = std::move(error);
  // A waiter may drop the last other reference to these bytes.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& [guard, fn] : waiters)
    if (guard) fn();
}

ImageBytesPtr ImageBytes::refused(const QString& why) {
  auto b = std::make_shared<ImageBytes>();
  b->serial_ = nextSerial();
  b->status_ = Status::failed;
  b->error_ = why;
  return b;
}

ImageBytesCache& ImageBytesCache::of(AppContext& app) {
  if (auto* found = app.findChild<ImageBytesCache*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new ImageBytesCache(app);
}

ImageBytesCache::ImageBytesCache(AppContext& app) : QObject(&app), app_(app), userId_(app.userId()) {
  connect(&app, &AppContext::accountChanged, this, &ImageBytesCache::followAccount);
}

ImageBytesCache::~ImageBytesCache() { clear(); }

bool ImageBytesCache::contains(const QString& address) const { return index_.contains(address); }

QString ImageBytesCache::pixmapKey(quint64 serial, QSize size) {
  return QStringLiteral("kivora-image:%1:%2x%3").arg(serial).arg(size.width()).arg(size.height());
}

void ImageBytesCache::rememberPixmap(const ImageBytes& bytes, const QString& key) {
  if (!mayCachePixmap(bytes)) {
    QPixmapCache::remove(key);
    return;
  }
  QStringList& keys = pixmaps_[bytes.serial()];
  if (!keys.contains(key)) keys << key;
}

void ImageBytesCache::dropPixmaps(quint64 serial) {
  for (const QString& key : pixmaps_.take(serial)) QPixmapCache::remove(key);
}

void ImageBytesCache::followAccount() {
  if (app_.userId() == userId_) return;
  clear();
  userId_ = app_.userId();
}

void ImageBytesCache::clear() {
  // Downloads still running for the old entries find their address gone
  // and are not recorded.
  ++generation_;
  entries_.clear();
  index_.clear();
  totalBytes_ = 0;
  for (auto it = pixmaps_.cbegin(); it != pixmaps_.cend(); ++it)
    for (const QString& key : it.value()) QPixmapCache::remove(key);
  pixmaps_.clear();
}

void ImageBytesCache::evict(Entries::iterator it) {
  if (it->size) totalBytes_ -= *it->size;
  dropPixmaps(it->bytes->serial());
  index_.remove(it->address);
  entries_.erase(it);
}

ImageBytesPtr ImageBytesCache::load(const QString& address) {
  // A missed notification must not hand one account's pictures to the next.
  if (app_.userId() != userId_) followAccount();
  if (auto found = index_.find(address); found != index_.end()) {
    entries_.splice(entries_.end(), entries_, found.value());
    return found.value()->bytes;
  }
  const std::optional<QUrl> url = allowedImageAddress(address, app_.imageSources());
  if (!url) return ImageBytes::refused(QStringLiteral("Unsafe file URL"));
  while (entryCount() >= kMaxEntries) evict(entries_.begin());
  auto pending = std::make_shared<ImageBytes>();
  pending->serial_ = nextSerial();
  pending->generation_ = generation_;
  entries_.push_back(Entry{address, pending, std::nullopt});
  index_.insert(address, std::prev(entries_.end()));
  detach(ImageBytesCacheFetch::run(QPointer<ImageBytesCache>(this), QPointer<AppContext>(&app_), address,
                                   url->toString(QUrl::FullyEncoded), pending),
         "picture download");
  return pending;
}

void ImageBytesCache::arrived(const QString& address, const ImageBytesPtr& pending, qint64 size) {
  // An entry evicted (or dropped with its account) while it loaded is not
  // recorded; the views that hold it still get its bytes.
  auto found = index_.find(address);
  if (found == index_.end() || found.value()->bytes != pending) return;
  found.value()->size = size;
  totalBytes_ += size;
  // Least recent first; a lone entry above the bound evicts itself.
  while (totalBytes_ > kMaxBytes && !entries_.empty()) evict(entries_.begin());
}

void ImageBytesCache::failed(const QString& address, const ImageBytesPtr& pending) {
  auto found = index_.find(address);
  if (found == index_.end() || found.value()->bytes != pending) return;
  evict(found.value());
}

void ImageBytesCache::remove(const QString& address) {
  if (auto found = index_.find(address); found != index_.end()) evict(found.value());
}

}  // namespace kivora
