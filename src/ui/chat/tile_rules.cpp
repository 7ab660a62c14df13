/*
 * Pure decisions and texts for a message tile, computed from the message or its JSON and a few
 * flags, with no state kept between calls.
 */
#include "ui/chat/tile_rules.h"

#include <QRegularExpression>

#include "model/records/user.h"

namespace kivora {

// The empty id is refused first because the text search would otherwise look for "<@>". The
// closing ">" keeps id "12" from matching "<@123>".
bool mentionsViewer(const Message& message, const QString& viewerId) {
  if (viewerId.isEmpty()) return false;
  if (message.mentions().contains(viewerId)) return true;
  return message.content().contains(QStringLiteral("<@") + viewerId + QLatin1Char('>'));
}

bool messageContentHidden(const Message& message, bool hideDirectInStreamerMode, bool streamer,
                          const QSet<QString>& directMessageIds) {
  return hideDirectInStreamerMode && streamer && directMessageIds.contains(message.channelId());
}

QString reactionChipAction(const Json& reaction) {
  return isTrue(reaction, "me") ? QStringLiteral("removeReaction") : QStringLiteral("reaction");
}

// An integer count is printed as a number and anything else through its text form. "<a:wave:12>"
// with count 3 gives ":wave:  3"; an emoji that does not fit the whole pattern stays as it is.
QString reactionChipText(const Json& reaction) {
  const Json& count = field(reaction, "count");
  const QString n = count.is_number_integer() ? QString::number(count.get<qint64>()) : string(count);
  QString emoji = stringAt(reaction, "emoji");
  // A server's emoji travels as "<:name:id>"; people read it by its name.
  static const QRegularExpression serverEmoji(QStringLiteral("^<a?:([A-Za-z0-9_]+):[A-Za-z0-9_]+>$"));
  if (const QRegularExpressionMatch m = serverEmoji.match(emoji); m.hasMatch())
    emoji = QLatin1Char(':') + m.captured(1) + QLatin1Char(':');
  return emoji + QStringLiteral("  ") + n;
}

QString replyPreviewText(const Json& replyTo) {
  return User(field(replyTo, "author")).name() + QStringLiteral("  ") + stringAt(replyTo, "content_preview");
}

}  // namespace kivora
