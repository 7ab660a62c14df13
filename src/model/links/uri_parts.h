#pragma once
// A strict reading of a URI for the link parsers: what they test (scheme,
// host, user information, an explicit port, path segments, query items,
// fragment), read once.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

namespace kivora {

struct UriParts {
  QUrl url;
  QString scheme;  // lower case
  QString host;    // lower case; empty without an authority
  bool hasUserInfo = false;
  int port = -1;  // -1 when no port is written
  // The path without its leading "/" split at "/", each segment decoded;
  // "" and "/" give no segment, "/a/" gives "a" and "".
  QStringList segments;
  bool hasQuery = false;
  // Query items in order, names and values decoded ("+" reads as a blank).
  QList<std::pair<QString, QString>> query;
  bool hasFragment = false;

  // The values of one query name, in order.
  QStringList queryValues(const QString& name) const;
  // The number of distinct query names.
  int distinctQueryNames() const;

  // None when the text is not a valid URI.
  static std::optional<UriParts> parse(const QString& text);
};

// Encodes a text for a URI query or path component: everything but the
// unreserved characters is percent-encoded, so "+" travels as "%2B" and a
// blank as "%20".
QString encodeUriComponent(const QString& text);

}  // namespace kivora
