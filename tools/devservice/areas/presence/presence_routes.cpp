// What a client says about itself: its status and activity, told to
// everyone who can see the user, and typing in a channel, told to everyone
// who may see the channel.
//   gateway op "presence" {"status", "activity"?, "status_text"?}
//   gateway op "typing"   {"channel_id"}: TYPING_START, with "estilo_id" for a
//                         user who has a typing style
//   PATCH /users/@me/presence {"status", "duration_seconds": whole seconds
//         or null} -> {"status", "presence_expires_at": ISO time or null};
//         the user's sessions hear USER_SETTINGS_UPDATE with the status and
//         its expiry, and they and everyone who can see the user hear
//         PRESENCE_UPDATE
#include "core/dev_service.h"
#include "core/route_module.h"
#include "areas/community/typing_styles.h"
#include "store/community_rules.h"

#include <QDateTime>

namespace kivora::devservice {

namespace {

const QStringList kStatuses = {QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                               QStringLiteral("invisible"), QStringLiteral("offline")};

constexpr qint64 kMaxStatusSeconds = 30ll * 24 * 3600;

// Keeps the user's presence record and tells the people who can see it
// (and, with `ownSessions`, the user's own sessions).
void applyPresence(DevService& s, const QString& userId, const Json& record, bool ownSessions = false) {
  Json& list = s.store().presences();
  bool replaced = false;
  for (Json& p : list)
    if (text(p, "user_id") == userId) {
      p = record;
      replaced = true;
    }
  if (!replaced) list.push_back(record);
  // Invisible looks offline to everyone else.
  Json shown = record;
  if (text(record, "status") == QLatin1String("invisible")) shown["status"] = "offline";
  QStringList audience = presenceAudience(s.store(), userId);
  if (ownSessions) audience.push_back(userId);
  s.gateway().dispatch(QStringLiteral("PRESENCE_UPDATE"), shown, audience);
}

void presence(GatewaySession& session, const Json& d, DevService& s) {
  const QString status = text(d, "status");
  if (!kStatuses.contains(status)) return;
  Json record = {{"user_id", utf8(session.userId)}, {"status", utf8(status)}};
  if (d.contains("activity")) record["activity"] = member(d, "activity");
  if (d.contains("status_text")) record["status_text"] = utf8(text(d, "status_text").left(128));
  applyPresence(s, session.userId, record);
}

Reply setStatus(RequestContext& ctx) {
  const QString status = text(ctx.body, "status");
  if (!kStatuses.contains(status) || status == QLatin1String("offline"))
    return Reply::badRequest(QStringLiteral("Unknown status."));
  const Json& duration = member(ctx.body, "duration_seconds");
  if (!duration.is_null() &&
      (!duration.is_number_integer() || duration.get<qint64>() <= 0 || duration.get<qint64>() > kMaxStatusSeconds))
    return Reply::badRequest(QStringLiteral("\"duration_seconds\" must be a positive whole number or null."));
  const Json expires =
      duration.is_null()
          ? Json(nullptr)
          : Json(utf8(QDateTime::currentDateTimeUtc().addSecs(duration.get<qint64>()).toString(Qt::ISODateWithMs)));
  Json& settings = ctx.service.store().settings(ctx.userId);
  // The settings the next sign-in loads read "presence_status" first.
  settings["status"] = utf8(status);
  settings["presence_status"] = utf8(status);
  settings["presence_expires_at"] = expires;
  // The user's other devices show the new status and run its expiry too.
  ctx.service.gateway().dispatch(
      QStringLiteral("USER_SETTINGS_UPDATE"),
      Json{{"status", utf8(status)}, {"presence_status", utf8(status)}, {"presence_expires_at", expires}},
      {ctx.userId});
  applyPresence(ctx.service, ctx.userId, Json{{"user_id", utf8(ctx.userId)}, {"status", utf8(status)}}, true);
  return Reply::json(Json{{"status", utf8(status)}, {"presence_expires_at", expires}});
}

void typing(GatewaySession& session, const Json& d, DevService& s) {
  const QString channelId = text(d, "channel_id");
  if (!canSeeChannel(s.store(), channelId, session.userId)) return;
  const Json user = s.store().publicUser(session.userId);
  Json event = {{"channel_id", utf8(channelId)},
                {"user_id", utf8(session.userId)},
                {"display_name", member(user, "display_name")}};
  const QString style = typingStyleIdFor(s, session.userId);
  if (!style.isEmpty()) event["estilo_id"] = utf8(style);
  if (const Json* guild = guildOfChannel(s.store(), channelId)) event["guild_id"] = member(*guild, "id");
  s.gateway().dispatchToChannel(QStringLiteral("TYPING_START"), event, channelId);
}

RouteModule presenceRoutes("presence", [](DevService& s) {
  s.api("PATCH", "/users/@me/presence", setStatus);
  s.gateway().onOp("presence", [&s](GatewaySession& session, const Json& d, const Json&) { presence(session, d, s); });
  s.gateway().onOp("typing", [&s](GatewaySession& session, const Json& d, const Json&) { typing(session, d, s); });
});

}  // namespace

}  // namespace kivora::devservice
