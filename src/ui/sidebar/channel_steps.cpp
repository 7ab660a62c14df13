/*
 * Picks the channel a step up or down leads to, from a list such as steppableChannels returns, and
 * names direct messages.
 */
#include "ui/sidebar/channel_steps.h"

#include "model/records/user.h"

namespace kivora {

namespace {

bool category(const Channel& channel) {
  const QString type = stringAt(channel.json(), "type");
  return (type.isEmpty() ? QStringLiteral("text") : type) == QLatin1String("category");
}

}  // namespace

std::optional<Channel> steppedChannel(const QList<Channel>& list, const std::optional<Channel>& open, int step) {
  if (list.isEmpty()) return std::nullopt;
  qsizetype at = -1;
  if (open)
    for (qsizetype i = 0; i < list.size(); ++i)
      if (list[i].id() == open->id()) {
        at = i;
        break;
      }
  const qsizetype n = list.size();
  // The remainder of a negative number is negative, so n is added before taking it again: with 5
  // channels, step -1 from 0 gives -1 and then 4. With nothing open, at is -1 and step 1 lands on
  // 0.
  const qsizetype target = (((at + step) % n) + n) % n;
  return list[target];
}

QList<Channel> steppableChannels(const std::optional<Guild>& guild, const QList<Channel>& dms) {
  if (!guild) return dms;
  QList<Channel> out;
  for (const Channel& channel : guild->channels())
    if (!category(channel)) out.push_back(channel);
  return out;
}

QString directMessageName(const Channel& channel) {
  if (!channel.name().isEmpty()) return channel.name();
  if (const auto other = channel.recipient()) return User(other->get()).name();
  return QString();
}

}  // namespace kivora
