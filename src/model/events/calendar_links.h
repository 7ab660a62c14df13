#pragma once
// The outside addresses of the events calendar: an event's own calendar file
// beside the server's feed, and how an address may be opened. The feed
// address is a capability (whoever holds it reads the server's calendar):
// it is never written to a debug line.
#include <QString>
#include <QUrl>
#include <optional>

namespace kivora {

// The feed's address with its path cut before ".ics", then "/", the event id
// as one encoded path segment and ".ics"; scheme, host and query stay. None
// when the feed's path does not end with ".ics".
std::optional<QUrl> eventDownloadUrl(const QString& feedUrl, const QString& eventId);

// "https" opens in the browser, "webcal" through the platform's URL
// launcher; any other address (none, "http", ...) is unavailable.
enum class LaunchRoute { browser, launcher, unavailable };
LaunchRoute launchRoute(const QString& address);

}  // namespace kivora
