#include "model/records/channel.h"

#include "model/records/dm_text.h"
#include "model/text_rules.h"

namespace kivora {

Channel::Channel(Json json, std::optional<QString> viewerId) : json_(std::move(json)), viewerId_(std::move(viewerId)) {}
Channel::Channel(SharedJson json, std::optional<QString> viewerId)
    : json_(std::move(json)), viewerId_(std::move(viewerId)) {}

QString Channel::id() const { return stringAt(json(), "id"); }
QString Channel::guildId() const { return stringAt(json(), "guild_id"); }
QString Channel::type() const { return string(field(json(), "type"), QStringLiteral("text")); }

bool Channel::voice() const {
  const QString t = type();
  return t == QLatin1String("voice") || t == QLatin1String("stage");
}
bool Channel::stage() const { return type() == QLatin1String("stage"); }
bool Channel::forum() const { return type() == QLatin1String("forum"); }

bool Channel::isDirect() const {
  const QString t = type();
  return t == QLatin1String("dm") || t == QLatin1String("group_dm");
}

QString Channel::name() const {
  if (type() == QLatin1String("dm") && viewerId_) {
    const auto other = recipient();
    if (!other) return QString();
    QString display = dmPublicText(field(other->get(), "display_name"));
    if (!display.isEmpty()) return display;
    return dmUsername(field(other->get(), "username"));
  }
  if (isDirect()) return dmPublicText(field(json(), "name"));
  return stringAt(json(), "name");
}

QString Channel::topic() const {
  if (isDirect()) return QString();
  return stringAt(json(), "topic");
}

bool Channel::unread() const { return isTrue(json(), "unread"); }

std::optional<SharedJson> Channel::recipient() const {
  for (SharedJson& r : json_.members("recipients")) {
    const QString rid = stringAt(r.get(), "id");
    if (rid.isEmpty() || rid == QLatin1String("0")) continue;
    if (viewerId_ && rid == *viewerId_) continue;
    return std::move(r);
  }
  return std::nullopt;
}

std::optional<QString> Channel::dmSendCode() const {
  if (!guildId().isEmpty() || !isFalse(json(), "can_send")) return std::nullopt;
  const Json& code = field(json(), "dm_send_code");
  for (const char* known : {"dm_friends_only", "dm_server_members_only", "dm_blocked", "dm_teen_friends_only"}) {
    if (isText(code, known)) return QString::fromLatin1(known);
  }
  return std::nullopt;
}

QString Channel::dmSubtitle(const Json& presence) const {
  static const Json kNone;
  const auto other = recipient();
  const Json& recipientJson = other ? other->get() : kNone;
  const Json* candidates[] = {
      &field(presence, "status_text"),
      &field(recipientJson, "status_text"),
      &field(field(presence, "activity"), "name"),
  };
  for (const Json* candidate : candidates) {
    QString text = string(*candidate).trimmed();
    if (!text.isEmpty() && !text::containsAddressLike(text)) return text;
  }
  const QString user = dmUsername(field(recipientJson, "username"));
  return user.isEmpty() ? QString() : QStringLiteral("@") + user;
}

}  // namespace kivora
