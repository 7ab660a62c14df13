#pragma once
// The composer's GIF and sticker library: catalog sections from the service,
// kept in a small cache that the service revalidates by ETag, and bound to
// the session it was created in: once the client's access token changes
// (sign-out, another account, a refresh) every call fails and the panel
// makes a new library.
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora {

class HttpApi;

// The library's session is over; its message is "Library session changed".
class LibrarySessionChanged : public std::logic_error {
 public:
  LibrarySessionChanged() : std::logic_error("Library session changed") {}
};

class MediaLibrary {
 public:
  static constexpr int kCacheEntries = 16;

  explicit MediaLibrary(HttpApi& api);

  bool current() const;
  // kind: "gifs" or "stickers"; view: "trending" is the panel's default.
  QCoro::Task<Json> catalog(QString kind, std::optional<QString> category, QString query,
                            QString view = QStringLiteral("trending"));
  QCoro::Task<void> favorite(QString itemId, bool favorite);

  int cachedEntries() const { return cache_.size(); }

 private:
  void requireCurrent() const;

  QPointer<HttpApi> api_;
  std::optional<QString> token_;
  OrderedMap<QString, Json> cache_;
};

}  // namespace kivora
