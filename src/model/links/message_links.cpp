/*
 * Reads and writes the two forms of a message address. The parser splits the text with UriParts,
 * refuses parts that neither form uses, and passes both ids through one check, so a parsed target
 * holds decimal ids. The builder writes the web form and does not check its ids.
 */
#include "model/links/message_links.h"

#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

std::optional<MessageLinkTarget> messageLinkTarget(const std::optional<QString>& channelId,
                                                   const std::optional<QString>& messageId) {
  if (!channelId || !messageId) return std::nullopt;
  if (!text::isDecimalId(*channelId) || !text::isDecimalId(*messageId)) return std::nullopt;
  return MessageLinkTarget{*channelId, *messageId};
}

std::optional<MessageLinkTarget> parseMessageLink(const QString& text, const SiteHosts& hosts) {
  const auto uri = UriParts::parse(text.trimmed());
  // A written-out port is refused even when it is 443.
  if (!uri || uri->hasUserInfo || uri->port != -1 || uri->hasFragment) return std::nullopt;

  if (uri->scheme == QLatin1String("kivora") && uri->host == QLatin1String("message")) {
    if (uri->hasQuery || uri->segments.size() != 2) return std::nullopt;
    return messageLinkTarget(uri->segments[0], uri->segments[1]);
  }
  // The path must match in full: "/app" and "/app/x" are both refused.
  if (uri->scheme == QLatin1String("https") && uri->host == hosts.primary &&
      uri->url.path(QUrl::FullyEncoded) == QLatin1String("/app/")) {
    // Two distinct names plus one value for each wanted name exclude extras and repeats:
    // "channel=1&message=2&message=3" passes here but fails in single().
    if (uri->distinctQueryNames() != 2) return std::nullopt;
    auto single = [&](const char* name) -> std::optional<QString> {
      const QStringList values = uri->queryValues(QLatin1String(name));
      if (values.size() != 1) return std::nullopt;
      return values.first();
    };
    return messageLinkTarget(single("channel"), single("message"));
  }
  return std::nullopt;
}

QString messageLink(const QString& channelId, const QString& messageId, const SiteHosts& hosts) {
  return QStringLiteral("https://") + hosts.primary + QStringLiteral("/app/?channel=") + encodeUriComponent(channelId) +
         QStringLiteral("&message=") + encodeUriComponent(messageId);
}

}  // namespace kivora
