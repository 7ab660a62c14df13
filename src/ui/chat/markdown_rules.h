#pragma once
// A message's text as markdown: the rich tokens written back out with
// mentions, channels, spoilers and custom emoji turned into links and
// images. Names that come from other people never pass the markdown parser:
// the markdown holds a numbered placeholder where a name goes, and the
// parsed document gets the name as plain text afterwards, so a display name
// can never open a link, show a picture or break the text around it (the
// parser's own autolinking included). Addresses are escaped. Also the rules
// for links and pictures inside a message.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/links/site_hosts.h"
#include "model/rich_text.h"
#include "ui/kit/image_rules.h"

namespace kivora {

struct MarkdownNames {
  // The display name of a member of the open guild.
  std::function<std::optional<QString>(const QString& userId)> memberName;
  // The name of a channel of the open guild.
  std::function<std::optional<QString>(const QString& channelId)> channelName;
  // The picture address of a custom emoji of the open guild.
  std::function<std::optional<QString>(const QString& emojiId)> emojiUrl;
  QString spoilerLabel;
  bool revealSpoilers = false;
};

// The markdown and, in order, the texts its placeholders stand for.
struct MarkdownText {
  QString markdown;
  QStringList names;
  bool operator==(const MarkdownText&) const = default;
};

// The placeholder of the `index`th name: private-use characters around the
// number, which no message text keeps (tokensToMarkdown replaces them).
QString markdownPlaceholder(int index);
bool isPlaceholderCharacter(QChar c);
// An address that stays one link destination: spaces, brackets, angle
// brackets and backslashes percent-encoded.
QString escapeMarkdownDestination(const QString& address);

MarkdownText tokensToMarkdown(const QList<RichToken>& tokens, const MarkdownNames& names);

enum class LinkAction { none, revealSpoilers, profile, external, inApp };
struct LinkRoute {
  LinkAction action = LinkAction::none;
  QString profileId;
  bool operator==(const LinkRoute&) const = default;
};

// What a tap on a link of a message does: host "spoiler" reveals the
// spoilers, "kivora://profile/<id>" opens a profile, other kivora links and
// message links go to the in-app router (which keeps its confirmations),
// anything else to the browser (which opens only https).
LinkRoute routeMessageLink(const QString& href, const SiteHosts& hosts = SiteHosts::production());

// The text a link's tooltip shows: its text for kivora links, else the
// address itself.
QString linkTooltip(const QString& href, const QString& text);

// Whether a picture in a message may load: packaged "asset:" pictures, and
// the custom emoji of the open guild when their address passes the image
// host rule. Anything else shows its alternative text.
bool markdownImageAllowed(const QString& address, const QSet<QString>& emojiAddresses, const ImageSources& sources);

}  // namespace kivora
