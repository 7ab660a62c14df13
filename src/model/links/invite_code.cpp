/*
 * Takes an invite code out of pasted text, trying the bare code first and parsing a link only when
 * that fails.
 */
#include "model/links/invite_code.h"

#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

bool isInviteCode(const QString& text) {
  return text::wholeText(text, 1, 100, [](char16_t c) { return text::isAsciiWord(c) || c == u'-'; });
}

QString parseInviteCode(const QString& text, const SiteHosts& hosts) {
  QString trimmed = text.trimmed();
  if (isInviteCode(trimmed)) return trimmed;
  const auto uri = UriParts::parse(trimmed);
  if (!uri || uri->port != -1 || uri->hasUserInfo) return QString();
  QStringList segments = uri->segments;
  // A closing "/" leaves an empty last segment; dropping just one keeps "/i/abc/" at two segments.
  if (!segments.isEmpty() && segments.last().isEmpty()) segments.removeLast();

  const bool web = uri->scheme == QLatin1String("https") && uri->host == hosts.primary && segments.size() == 2 &&
                   segments[0] == QLatin1String("i");
  const bool app =
      uri->scheme == QLatin1String("kivora") && uri->host == QLatin1String("invite") && segments.size() == 1;
  // Both link forms guarantee a segment, so last() is never called on an empty list.
  if ((web || app) && isInviteCode(segments.last())) return segments.last();
  return QString();
}

}  // namespace kivora
