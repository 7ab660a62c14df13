/*
 * Builds the wiki's addresses and decides whether a given one belongs to it. A WikiSite holds the
 * origin and produces the root that wikiUrl() extends with a slug and a language. The two public
 * tests go through onWikiSite(), which wants the same origin, no user info and an accepted path
 * prefix.
 */
#include "model/wiki/wiki_urls.h"

#include <QRegularExpression>

#include "model/build_settings.h"
#include "model/format_error.h"

namespace kivora {

WikiSite WikiSite::fromBase(const QString& base) {
  const QUrl url(base);
  WikiSite site;
  site.scheme = url.scheme();
  site.host = url.host();
  site.port = url.port();
  return site;
}

const WikiSite& WikiSite::current() {
  // Read from the build settings once, on the first call, and kept for the life of the program.
  static const WikiSite site = fromBase(BuildSettings::current().wikiBase);
  return site;
}

QUrl WikiSite::root() const {
  QUrl url;
  url.setScheme(scheme);
  url.setHost(host);
  url.setPort(port);
  url.setPath(QStringLiteral("/"));
  return url;
}

bool WikiSite::sameOrigin(const QUrl& url) const {
  // port() is -1 where an address names none, so ":443" written out does not equal an https origin
  // without it.
  return url.scheme() == scheme && url.host() == host && url.port() == port;
}

QString wikiLanguage(const QString& language) {
  if (language == QLatin1String("pt") || language == QLatin1String("en") || language == QLatin1String("ja"))
    return language;
  return QStringLiteral("en");
}

bool isWikiSlug(const QString& slug) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(?:-[a-z0-9]+)*$"));
  return pattern.match(slug).hasMatch();
}

bool isWikiContentHash(const QString& segment) {
  static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
  return pattern.match(segment).hasMatch();
}

QStringList wikiPathSegments(const QUrl& url) {
  QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
  // "/kivora/mira" splits into "", "kivora" and "mira", and the first goes. A trailing slash
  // leaves an empty last segment, which counts.
  if (!segments.isEmpty() && segments.front().isEmpty()) segments.removeFirst();
  return segments;
}

QUrl wikiUrl(const QString& slug, const QString& language, bool json, const WikiSite& site) {
  if (!isWikiSlug(slug)) throw FormatError("Invalid wiki slug");
  QUrl url = site.root();
  url.setPath(QStringLiteral("/kivora/") + slug + (json ? QStringLiteral(".json") : QString()));
  url.setQuery(QStringLiteral("lang=") + wikiLanguage(language));
  return url;
}

namespace {

bool onWikiSite(const QUrl& url, const WikiSite& site, std::initializer_list<const char*> prefixes) {
  if (!url.isValid() || !site.sameOrigin(url) || !url.userInfo().isEmpty()) return false;
  const QString path = url.path(QUrl::FullyDecoded);
  bool prefixed = false;
  for (const char* prefix : prefixes) prefixed = prefixed || path.startsWith(QLatin1String(prefix));
  if (!prefixed) return false;
  // The prefix alone would admit "/kivora/../x". Decoded segments are tested, so "%2e%2e" and
  // "%5C" are caught too.
  for (const QString& segment : wikiPathSegments(url))
    if (segment == QLatin1String(".") || segment == QLatin1String("..") || segment.contains(QLatin1Char('\\')))
      return false;
  return true;
}

}  // namespace

bool wikiPublicUrl(const QUrl& url, const WikiSite& site) { return onWikiSite(url, site, {"/kivora/"}); }

bool wikiPublicMediaUrl(const QUrl& url, const WikiSite& site) {
  return onWikiSite(url, site, {"/midia/kivora/", "/kivora/midia/"});
}

}  // namespace kivora
