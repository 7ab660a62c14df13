/*
 * Finds a username by comparing plain text prefixes, without UriParts, and builds the web form of
 * the same address. Nothing is decoded or case-folded, so scheme and host must be written exactly
 * as in the prefix.
 */
#include "model/links/profile_links.h"

#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

std::optional<QString> profileUsernameFromLink(const QString& text, const SiteHosts& hosts) {
  const QString trimmed = text.trimmed();
  const QString web = QStringLiteral("https://") + hosts.primary + QStringLiteral("/u/");
  const QString app = QStringLiteral("kivora://user/");
  QStringView rest;
  if (trimmed.startsWith(web))
    rest = QStringView(trimmed).mid(web.size());
  else if (trimmed.startsWith(app))
    rest = QStringView(trimmed).mid(app.size());
  else
    return std::nullopt;
  if (rest.endsWith(u'/')) rest.chop(1);
  const QString name = rest.toString();
  // The entire rest must be a name, so a query, a further "/" or a percent sign refuses the link.
  if (!text::wholeText(name, 3, 32, text::isAsciiWord)) return std::nullopt;
  return name;
}

QString profileUrl(const QString& username, const SiteHosts& hosts) {
  return QStringLiteral("https://") + hosts.primary + QStringLiteral("/u/") + encodeUriComponent(username);
}

}  // namespace kivora
