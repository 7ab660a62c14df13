// The gateway ops a client sends about itself: "presence" (status and
// activity), told to everyone who can see the user, and "typing" in a
// channel, told to everyone who may see the channel.
#include "store/community_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

const QStringList kStatuses = {QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                               QStringLiteral("invisible"), QStringLiteral("offline")};

void presence(GatewaySession& session, const Json& d, DevService& s) {
  const QString status = text(d, "status");
  if (!kStatuses.contains(status)) return;
  Json record = {{"user_id", utf8(session.userId)}, {"status", utf8(status)}};
  if (d.contains("activity")) record["activity"] = member(d, "activity");
  if (d.contains("status_text")) record["status_text"] = utf8(text(d, "status_text").left(128));
  Json& list = s.store().presences();
  bool replaced = false;
  for (Json& p : list)
    if (text(p, "user_id") == session.userId) {
      p = record;
      replaced = true;
    }
  if (!replaced) list.push_back(record);
  // Invisible looks offline to everyone else.
  Json shown = record;
  if (status == QLatin1String("invisible")) shown["status"] = "offline";
  s.gateway().dispatch(QStringLiteral("PRESENCE_UPDATE"), shown, presenceAudience(s.store(), session.userId));
}

void typing(GatewaySession& session, const Json& d, DevService& s) {
  const QString channelId = text(d, "channel_id");
  if (!canSeeChannel(s.store(), channelId, session.userId)) return;
  const Json user = s.store().publicUser(session.userId);
  Json event = {{"channel_id", utf8(channelId)},
                {"user_id", utf8(session.userId)},
                {"display_name", member(user, "display_name")}};
  if (const Json* guild = guildOfChannel(s.store(), channelId)) event["guild_id"] = member(*guild, "id");
  s.gateway().dispatchToChannel(QStringLiteral("TYPING_START"), event, channelId);
}

RouteModule reg("presence", [](DevService& s) {
  s.gateway().onOp("presence", [&s](GatewaySession& session, const Json& d, const Json&) { presence(session, d, s); });
  s.gateway().onOp("typing", [&s](GatewaySession& session, const Json& d, const Json&) { typing(session, d, s); });
});

}  // namespace

}  // namespace kivora::devservice
