#pragma once
// What the composer's media library decides without a widget: the library
// media address rule, the type and name of a library image, the quick
// emoji and the emoji a search finds.
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "model/json.h"

namespace kivora {

// The accepted absolute address of a library item's media, or "": resolved
// against the API base, moved off the service's own public origins onto the
// API host, and then only on the API's scheme and authority under
// "/api/v1/media-lib/". "asset:" references pass as they are.
QString composerMediaUrl(const QString& apiBase, const QString& url, const QStringList& siteOrigins);
QString composerMediaUrl(const QString& apiBase, const QString& url);

// Thrown for a library item that cannot be read as an image.
class LibraryImageRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ComposerImageType {
  QString mime;
  QString fileName;
};
// The type (its variant's, else "image/webp" external or "image/png") and
// the file name ("sticker.webp"); throws LibraryImageRefused("Unsupported
// library image") for a server's own item, a kind other than "gif" or
// "sticker", or a type outside PNG, JPEG, GIF and WebP.
ComposerImageType composerImageType(const Json& item);

// The twenty quick emoji, in their order.
const QStringList& quickEmoji();
// Those that contain `search` (all for an empty one).
QStringList quickEmojiFor(const QString& search);
// The server emoji whose names contain `search`, ignoring case.
std::vector<Json> serverEmojiFor(const std::vector<Json>& emoji, const QString& search);

}  // namespace kivora
