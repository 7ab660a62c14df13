#pragma once
// Links to one message: "kivora://message/<channel>/<message>" and the web
// form "https://<site>/app/?channel=<channel>&message=<message>".
#include <QString>
#include <optional>

#include "model/links/site_hosts.h"

namespace kivora {

struct MessageLinkTarget {
  QString channelId;
  QString messageId;
  bool operator==(const MessageLinkTarget&) const = default;
};

std::optional<MessageLinkTarget> parseMessageLink(const QString& text,
                                                  const SiteHosts& hosts = SiteHosts::production());
// The pair when both are decimal ids (1 to 19 digits, no leading zero).
std::optional<MessageLinkTarget> messageLinkTarget(const std::optional<QString>& channelId,
                                                   const std::optional<QString>& messageId);
QString messageLink(const QString& channelId, const QString& messageId,
                    const SiteHosts& hosts = SiteHosts::production());

}  // namespace kivora
