#pragma once
// Addresses of the learning wiki: the guides' public pages and documents
// under "/kivora/", the media under "/midia/kivora/" and "/kivora/midia/",
// and the tests that decide which links and images of an article stay on the
// wiki.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kivora {

// The wiki's origin. The URL tests compare scheme, host and port with it, so
// a loopback origin with a port (the development service) passes only where
// the build settings name one.
struct WikiSite {
  QString scheme = QStringLiteral("https");
  QString host;
  int port = -1;

  static WikiSite fromBase(const QString& base);
  // From BuildSettings::current().wikiBase.
  static const WikiSite& current();
  QUrl root() const;
  bool sameOrigin(const QUrl& url) const;
};

// "pt", "en" or "ja"; every other code reads as "en".
QString wikiLanguage(const QString& language);
// One or more groups of a-z and 0-9 joined by single hyphens.
bool isWikiSlug(const QString& slug);
// A content hash segment: 64 characters of 0-9 and a-f.
bool isWikiContentHash(const QString& segment);
// The path's segments, without the leading empty one.
QStringList wikiPathSegments(const QUrl& url);

// origin + "/kivora/" + slug (+ ".json"), "lang" set to wikiLanguage(language).
// Throws FormatError("Invalid wiki slug").
QUrl wikiUrl(const QString& slug, const QString& language, bool json = false,
             const WikiSite& site = WikiSite::current());

bool wikiPublicUrl(const QUrl& url, const WikiSite& site = WikiSite::current());
bool wikiPublicMediaUrl(const QUrl& url, const WikiSite& site = WikiSite::current());

}  // namespace kivora
