/*
 * Derives the address of a single event's calendar file from the feed address, and sorts addresses
 * by how they may be opened. Both parse strictly, so a malformed address is refused instead of
 * repaired.
 */
#include "model/events/calendar_links.h"

namespace kivora {

std::optional<QUrl> eventDownloadUrl(const QString& feedUrl, const QString& eventId) {
  QUrl url(feedUrl, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString path = url.path(QUrl::FullyEncoded);
  if (!path.endsWith(QLatin1String(".ics"))) return std::nullopt;
  const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(eventId));
  // The path is already encoded, and so is the id: "/cal/feed.ics" with id "a/b" gives
  // "/cal/feed/a%2Fb.ics", where the id's slash starts no new segment.
  url.setPath(path.chopped(4) + QLatin1Char('/') + segment + QStringLiteral(".ics"), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

LaunchRoute launchRoute(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return LaunchRoute::unavailable;
  if (url.scheme() == u"https") return LaunchRoute::browser;
  if (url.scheme() == u"webcal") return LaunchRoute::launcher;
  return LaunchRoute::unavailable;
}

}  // namespace kivora
