// Announcements and the attention record of a channel, and link previews:
//   GET  /channels/:channel_id/attention      {"pending_count", "refresh_in_seconds",
//        "next", "announcements"}: the decision polls that still wait for the caller's
//        vote (their number, and the oldest as "next"), and the pinned announcements,
//        newest first
//   POST /channels/:channel_id/announcements  {"content", "pinned"?, "mention_everyone"?}:
//        a message with an "announcement" object, pinned unless "pinned" is false (guild
//        channels: manage messages); MESSAGE_CREATE
//   PUT  /channels/:channel_id/announcements/:message_id/read
//        -> the announcement {"read_count", "me"}; MESSAGE_ANNOUNCEMENT_UPDATE to the
//        channel (without "me"), MESSAGE_ANNOUNCEMENT_SELF_UPDATE to the reader
//   GET  /link-preview?url=                   the seed's "link_previews" entry; 404 otherwise.
//        Nothing is fetched from the network; an entry naming an "image_picture" gets an
//        "image_url" of the service's image proxy (/link-preview/image, areas/files).
// The knob "attention.unavailable" true answers the attention with 405, as a
// service without the feature does.
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>
#include <set>

#include "areas/community/community_state.h"
#include "areas/messages/messages_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

// A decision poll still open that the viewer has not voted in.
bool pendingDecision(Store& store, const Json& message, const QString& viewer) {
  const Json& poll = member(message, "poll");
  if (text(message, "type") != QLatin1String("poll") || !poll.is_object()) return false;
  if (member(poll, "is_decision") != true || member(poll, "closed") == true) return false;
  const QDateTime expires = QDateTime::fromString(text(poll, "expires_at"), Qt::ISODateWithMs);
  if (expires.isValid() && expires <= QDateTime::currentDateTimeUtc()) return false;
  const auto& votes = store.area<MessagesState>().pollVotes;
  const auto it = votes.find(text(message, "id"));
  return it == votes.end() || it->second.find(viewer) == it->second.end();
}

Reply attention(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (ctx.service.knobs().flag(QStringLiteral("attention.unavailable")))
    return Reply::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("No announcements here."));
  Store& store = ctx.service.store();
  qint64 pending = 0;
  Json next;
  Json pinned = Json::array();
  const Json& messages = store.messages(channel->id);
  for (const Json& m : messages)
    if (pendingDecision(store, m, ctx.userId) && pending++ == 0) next = m;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!member(*it, "announcement").is_object() || member(*it, "pinned") != true) continue;
    Json copy = *it;
    showAnnouncementTo(store, copy, ctx.userId);
    pinned.push_back(std::move(copy));
  }
  return Reply::json(Json{{"pending_count", pending},
                          {"refresh_in_seconds", 60},
                          {"next", std::move(next)},
                          {"announcements", std::move(pinned)}});
}

Reply announce(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  if (channel->guild && !holdsChannelPermission(store, channel->id, ctx.userId, kPermissionManageMessages))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  const QString content = text(ctx.body, "content");
  if (content.trimmed().isEmpty()) return Reply::badRequest(QStringLiteral("An announcement needs a text."));
  Json message = {{"id", utf8(store.newId())},
                  {"channel_id", utf8(channel->id)},
                  {"type", "default"},
                  {"content", utf8(content)},
                  {"author", store.publicUser(ctx.userId)},
                  {"created_at", utf8(nowIso())},
                  {"pinned", member(ctx.body, "pinned") != false},
                  {"mention_everyone", member(ctx.body, "mention_everyone") == true},
                  {"announcement", {{"read_count", 0}, {"me", false}}}};
  if (channel->guild) message["guild_id"] = member(*channel->guild, "id");
  store.messages(channel->id).push_back(message);
  ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_CREATE"), message, channel->id);
  return Reply::json(message);
}

Reply readAnnouncementRoute(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  const QString id = ctx.param("message_id");
  Json* found = nullptr;
  for (Json& m : store.messages(channel->id))
    if (text(m, "id") == id && member(m, "announcement").is_object()) found = &m;
  if (!found) return Reply::notFound(QStringLiteral("Unknown announcement."));
  store.area<AttentionState>().readers[id].insert(ctx.userId);
  const Json mine = announcementOf(store, *found, ctx.userId);
  Json everyone = mine;
  everyone.erase("me");
  ctx.service.gateway().dispatchToChannel(
      QStringLiteral("MESSAGE_ANNOUNCEMENT_UPDATE"),
      Json{{"channel_id", utf8(channel->id)}, {"message_id", utf8(id)}, {"announcement", everyone}}, channel->id);
  ctx.service.gateway().dispatch(
      QStringLiteral("MESSAGE_ANNOUNCEMENT_SELF_UPDATE"),
      Json{{"channel_id", utf8(channel->id)}, {"message_id", utf8(id)}, {"announcement", mine}}, {ctx.userId});
  return Reply::json(mine);
}

Reply linkPreviewRoute(RequestContext& ctx) {
  const QString url = ctx.queryValue(QStringLiteral("url"));
  const Json& previews = member(communitySeed(ctx.service.store()), "link_previews");
  const Json& preview = member(previews, utf8(url));
  if (!preview.is_object()) return Reply::notFound(QStringLiteral("No preview for this address."));
  Json out = preview;
  out["url"] = utf8(url);
  // The image comes through the service's own proxy, never from the site.
  out.erase("image_picture");
  if (!text(preview, "image_picture").isEmpty()) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("url"), QString::fromUtf8(QUrl::toPercentEncoding(url)));
    out["image_url"] = utf8(QStringLiteral("http://127.0.0.1:%1/api/v1/link-preview/image?").arg(ctx.service.port()) +
                            q.toString(QUrl::FullyEncoded));
  }
  return Reply::json(out);
}

RouteModule attentionRoutes("community_attention", [](DevService& s) {
  s.store().addArea<AttentionState>();
  s.api("GET", "/channels/:channel_id/attention", attention);
  s.api("POST", "/channels/:channel_id/announcements", announce);
  s.api("PUT", "/channels/:channel_id/announcements/:message_id/read", readAnnouncementRoute);
  s.api("GET", "/link-preview", linkPreviewRoute);
});

}  // namespace

}  // namespace kivora::devservice
