/*
 * Filters and reshapes library data before it is used: media addresses are resolved and checked,
 * image items get a MIME type and a file name, and emoji lists are narrowed by a search. The
 * functions share no changing state and can be called in any order. A refused address comes back
 * as an empty string while a refused image throws, so callers handle the two differently.
 */
#include "ui/composer/library_rules.h"

#include <QUrl>

#include "data/house_media_target.h"

namespace kivora {

namespace {

// A null siteOrigins selects the houseMediaTarget overload that takes no origin list; it is not
// the same as passing an empty list.
QString libraryMediaUrl(const QString& apiBase, const QString& url, const QStringList* siteOrigins) {
  if (url.isEmpty()) return QString();
  if (url.startsWith(QLatin1String("asset:"))) return url;
  // Strict parsing turns a malformed address down where the tolerant mode would try to repair it.
  const QUrl reference(url, QUrl::StrictMode);
  if (!reference.isValid()) return QString();
  // The added slash makes the last segment of the base path count as a directory: under "/v2" the
  // reference "a.png" resolves to "/v2/a.png", without the slash to "/a.png".
  const QUrl base(apiBase + QLatin1Char('/'));
  const QUrl resolved = base.resolved(reference);
  if ((resolved.scheme() != QLatin1String("http") && resolved.scheme() != QLatin1String("https")) ||
      resolved.host().isEmpty())
    return QString();
  const QUrl target = siteOrigins ? houseMediaTarget(base, resolved, *siteOrigins) : houseMediaTarget(base, resolved);
  // Only the library's own addresses on the API host.
  if (target.scheme() != base.scheme() || target.authority() != base.authority()) return QString();
  // The closing slash in the prefix matters: a path under "/api/v1/media-library/" does not match.
  if (!target.path().startsWith(QLatin1String("/api/v1/media-lib/"))) return QString();
  return target.toString(QUrl::FullyEncoded);
}

}  // namespace

QString composerMediaUrl(const QString& apiBase, const QString& url, const QStringList& siteOrigins) {
  return libraryMediaUrl(apiBase, url, &siteOrigins);
}

QString composerMediaUrl(const QString& apiBase, const QString& url) { return libraryMediaUrl(apiBase, url, nullptr); }

ComposerImageType composerImageType(const Json& item) {
  const QString kind = stringAt(item, "kind");
  if (!field(item, "guild_id").is_null() || (kind != QLatin1String("gif") && kind != QLatin1String("sticker")))
    throw LibraryImageRefused("Unsupported library image");
  const QString url = stringAt(item, "url");
  QString mime;
  const Json& variants = field(item, "variants");
  // Looks for the variant with the item's own url, so that the type describes the file at that
  // address. The search ends at the first match even if its mime is empty, and the default below
  // then applies.
  if (variants.is_object())
    for (auto it = variants.begin(); it != variants.end(); ++it)
      if (it.value().is_object() && stringAt(it.value(), "url") == url) {
        mime = stringAt(it.value(), "mime");
        break;
      }
  // The default ignores the kind: an external "gif" without a matching variant becomes
  // "image/webp" and is named "gif.webp".
  if (mime.isEmpty()) mime = isTrue(item, "external") ? QStringLiteral("image/webp") : QStringLiteral("image/png");
  QString extension;
  if (mime == QLatin1String("image/png"))
    extension = QStringLiteral("png");
  else if (mime == QLatin1String("image/jpeg"))
    extension = QStringLiteral("jpg");
  else if (mime == QLatin1String("image/gif"))
    extension = QStringLiteral("gif");
  else if (mime == QLatin1String("image/webp"))
    extension = QStringLiteral("webp");
  else
    throw LibraryImageRefused("Unsupported library image");
  return ComposerImageType{mime, kind + QLatin1Char('.') + extension};
}

// Holds the same emoji in the same order as emojiGridFixed, but as a separate list, so a change to
// one does not reach the other.
const QStringList& quickEmoji() {
  static const QStringList list = {QStringLiteral("✨"),
                                   QStringLiteral("💛"),
                                   QStringLiteral("👋"),
                                   QStringLiteral("🔥"),
                                   QStringLiteral("🌿"),
                                   QStringLiteral("🎮"),
                                   QStringLiteral("🌟"),
                                   QStringLiteral("🙌"),
                                   QStringLiteral("😂"),
                                   QStringLiteral("👍"),
                                   QStringLiteral("🎉"),
                                   QStringLiteral("👀"),
                                   QStringLiteral("💪"),
                                   QStringLiteral("🤝"),
                                   QStringLiteral("🚀"),
                                   QStringLiteral("💫"),
                                   QStringLiteral("🦋"),
                                   QStringLiteral("🌙"),
                                   QString::fromUtf16(u"\u2600\uFE0F"),
                                   QStringLiteral("🍀")};
  return list;
}

// The search is compared with the emoji characters, not with names: "fire" finds nothing, while
// the fire emoji itself finds its entry.
QStringList quickEmojiFor(const QString& search) {
  if (search.isEmpty()) return quickEmoji();
  QStringList out;
  for (const QString& e : quickEmoji())
    if (e.contains(search)) out << e;
  return out;
}

std::vector<Json> serverEmojiFor(const std::vector<Json>& emoji, const QString& search) {
  std::vector<Json> out;
  const QString needle = search.toLower();
  // An empty needle is contained in every name, so an empty search keeps all entries that are
  // objects.
  for (const Json& e : emoji)
    if (e.is_object() && stringAt(e, "name").toLower().contains(needle)) out.push_back(e);
  return out;
}

}  // namespace kivora
