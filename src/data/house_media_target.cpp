/*
 * Rewrites a media address on one of the product site's origins to the scheme, host and port of
 * the API base, keeping its path and query.
 */
#include "data/house_media_target.h"

#include "model/build_settings.h"

namespace kivora {

namespace {

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
  return -1;
}

// An implied port equals the written one: https without a port matches https with port 443, but
// not http, since the schemes differ.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
         a.port(defaultPort(a.scheme())) == b.port(defaultPort(b.scheme()));
}

}  // namespace

QUrl houseMediaTarget(const QUrl& base, const QUrl& target, const QStringList& siteOrigins) {
  bool fromSite = false;
  for (const QString& origin : siteOrigins) {
    if (!origin.isEmpty() && sameOrigin(QUrl(origin), target)) fromSite = true;
  }
  if (!fromSite) return target;
  const QString path = target.path();
  if (!path.startsWith(QLatin1String("/api/v1/")) && !path.startsWith(QLatin1String("/assets/conteudo/")))
    return target;
  QUrl moved = target;
  moved.setScheme(base.scheme());
  moved.setHost(base.host());
  // Setting -1 clears the port, so a port such as 8443 in the site address is not carried over to
  // the API host.
  moved.setPort(base.port() >= 0 ? base.port() : -1);
  return moved;
}

QUrl houseMediaTarget(const QUrl& base, const QUrl& target) {
  const auto& s = BuildSettings::current();
  return houseMediaTarget(base, target, {s.siteOrigin, s.siteAltOrigin});
}

}  // namespace kivora
