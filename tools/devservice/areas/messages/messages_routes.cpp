// Messages of guild channels and direct messages: history, sending, editing,
// deleting, reactions and read markers. Each change is told to everyone who
// may see the channel through the gateway, so a message one session sends
// reaches the account's other sessions and the other members.
//   GET    /channels/:channel_id/messages            ?limit (<= 100), ?before, ?thread
//   POST   /channels/:channel_id/messages            {"content", "nonce"?, "reply_to"?, "thread_root_id"?}
//   PATCH  /channels/:channel_id/messages/:message_id {"content"}   (author only)
//   DELETE /channels/:channel_id/messages/:message_id              (author or manage messages)
//   PUT    /channels/:channel_id/messages/:message_id/reactions/:emoji/@me
//   DELETE /channels/:channel_id/messages/:message_id/reactions/:emoji/@me
//   POST   /channels/:channel_id/messages/:message_id/ack
#include "store/community_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QRegularExpression>

namespace kivora::devservice {

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 100;
constexpr qsizetype kMaxContent = 4000;

Reply notVisible() { return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown channel.")); }

Json* findMessage(Store& store, const QString& channelId, const QString& messageId) {
  for (Json& m : store.messages(channelId))
    if (text(m, "id") == messageId) return &m;
  return nullptr;
}

bool mayModerate(Store& store, const QString& channelId, const QString& userId) {
  const Json* guild = guildOfChannel(store, channelId);
  return guild && holdsGuildPermission(store, text(*guild, "id"), userId, kPermissionManageMessages);
}

// The ids of "<@id>" mentions in the text, in order, once each.
Json mentionsIn(const QString& content) {
  static const QRegularExpression mention(QStringLiteral("<@(\\d{1,20})>"));
  Json out = Json::array();
  QStringList seen;
  for (auto it = mention.globalMatch(content); it.hasNext();) {
    const QString id = it.next().captured(1);
    if (seen.contains(id)) continue;
    seen << id;
    out.push_back(utf8(id));
  }
  return out;
}

Reply history(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  bool ok = false;
  int limit = ctx.queryValue(QStringLiteral("limit")).toInt(&ok);
  if (!ok || limit <= 0) limit = kDefaultPage;
  limit = std::min(limit, kMaxPage);
  const QString before = ctx.queryValue(QStringLiteral("before"));
  const QString thread = ctx.queryValue(QStringLiteral("thread"));
  std::vector<const Json*> picked;
  for (const Json& m : store.messages(channelId)) {
    if (text(m, "thread_root_id") != thread) continue;
    if (!before.isEmpty() && text(m, "id") == before) break;
    picked.push_back(&m);
  }
  Json out = Json::array();
  const size_t start = picked.size() > size_t(limit) ? picked.size() - limit : 0;
  for (size_t i = start; i < picked.size(); ++i) out.push_back(*picked[i]);
  return Reply::json(out);
}

Reply send(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  if (!ctx.body.is_object()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("A JSON object is required."));
  const QString content = text(ctx.body, "content");
  if (content.trimmed().isEmpty() && !member(ctx.body, "attachment_ids").is_array())
    return Reply::error(400, QStringLiteral("empty_message"), QStringLiteral("The message is empty."));
  if (content.size() > kMaxContent)
    return Reply::error(400, QStringLiteral("message_too_long"), QStringLiteral("The message is too long."));
  const QString threadRoot = text(ctx.body, "thread_root_id");
  if (!threadRoot.isEmpty() && !findMessage(store, channelId, threadRoot))
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown thread."));

  Json message = Json::object();
  message["id"] = utf8(store.newId());
  message["channel_id"] = utf8(channelId);
  if (const Json* guild = guildOfChannel(store, channelId)) message["guild_id"] = member(*guild, "id");
  message["type"] = "default";
  message["author"] = store.publicUser(ctx.userId);
  message["content"] = utf8(content);
  message["created_at"] = utf8(nowIso());
  message["mentions"] = mentionsIn(content);
  message["mention_everyone"] = content.contains(QLatin1String("@everyone"));
  for (const char* key : {"nonce", "reply_to", "library_id"})
    if (!member(ctx.body, key).is_null()) message[key] = member(ctx.body, key);
  if (!threadRoot.isEmpty()) message["thread_root_id"] = utf8(threadRoot);
  store.messages(channelId).push_back(message);

  if (threadRoot.isEmpty()) {
    if (Json* channel = store.channel(channelId)) (*channel)["last_message_id"] = message["id"];
    ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_CREATE"), message, channelId);
  } else {
    ctx.service.gateway().dispatchToChannel(QStringLiteral("THREAD_MESSAGE_CREATE"), message, channelId);
  }
  return Reply::json(message);
}

Reply edit(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  Json* message = findMessage(store, channelId, ctx.param("message_id"));
  if (!message) return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown message."));
  if (text(member(*message, "author"), "id") != ctx.userId)
    return Reply::error(403, QStringLiteral("forbidden"), QStringLiteral("Only the author edits a message."));
  const QString content = text(ctx.body, "content");
  if (content.trimmed().isEmpty() || content.size() > kMaxContent)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("The content is empty or too long."));
  (*message)["content"] = utf8(content);
  (*message)["mentions"] = mentionsIn(content);
  (*message)["edited_at"] = utf8(nowIso());
  const bool reply = !text(*message, "thread_root_id").isEmpty();
  ctx.service.gateway().dispatchToChannel(reply ? QStringLiteral("THREAD_MESSAGE_UPDATE") : QStringLiteral("MESSAGE_UPDATE"),
                                          *message, channelId);
  return Reply::json(*message);
}

Reply remove(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  const QString messageId = ctx.param("message_id");
  const Json* message = findMessage(store, channelId, messageId);
  if (!message) return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown message."));
  if (text(member(*message, "author"), "id") != ctx.userId && !mayModerate(store, channelId, ctx.userId))
    return Reply::error(403, QStringLiteral("forbidden"), QStringLiteral("Missing permission."));
  const QString threadRoot = text(*message, "thread_root_id");
  Json& list = store.messages(channelId);
  for (auto it = list.begin(); it != list.end(); ++it)
    if (text(*it, "id") == messageId) {
      list.erase(it);
      break;
    }
  Json event = {{"id", utf8(messageId)}, {"channel_id", utf8(channelId)}};
  if (threadRoot.isEmpty()) {
    ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_DELETE"), event, channelId);
  } else {
    event["thread_root_id"] = utf8(threadRoot);
    ctx.service.gateway().dispatchToChannel(QStringLiteral("THREAD_MESSAGE_DELETE"), event, channelId);
  }
  return Reply::noContent();
}

Reply react(RequestContext& ctx, bool add) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  Json* message = findMessage(store, channelId, ctx.param("message_id"));
  if (!message) return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown message."));
  const QString emoji = ctx.param("emoji");
  if (emoji.isEmpty() || emoji.size() > 64)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown emoji."));
  // Who reacted is kept beside the messages, never sent with one.
  Json& reacted = store.doc()["_reactions"][utf8(channelId)][text(*message, "id").toStdString()];
  if (!reacted.is_object()) reacted = Json::object();
  Json& byEmoji = reacted[utf8(emoji)];
  if (!byEmoji.is_array()) byEmoji = Json::array();
  bool had = false;
  for (auto it = byEmoji.begin(); it != byEmoji.end(); ++it)
    if (text(*it) == ctx.userId) {
      had = true;
      if (!add) byEmoji.erase(it);
      break;
    }
  if (add == had) return Reply::noContent();  // nothing changes, nobody is told
  if (add) byEmoji.push_back(utf8(ctx.userId));
  Json reactions = Json::array();
  for (auto it = reacted.begin(); it != reacted.end(); ++it)
    if (!it.value().empty()) reactions.push_back({{"emoji", it.key()}, {"count", it.value().size()}});
  (*message)["reactions"] = reactions;
  const Json event = {{"channel_id", utf8(channelId)},
                      {"message_id", (*message)["id"]},
                      {"emoji", utf8(emoji)},
                      {"user_id", utf8(ctx.userId)}};
  ctx.service.gateway().dispatchToChannel(add ? QStringLiteral("REACTION_ADD") : QStringLiteral("REACTION_REMOVE"),
                                          event, channelId);
  return Reply::noContent();
}

Reply acknowledge(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString channelId = ctx.param("channel_id");
  if (!canSeeChannel(store, channelId, ctx.userId)) return notVisible();
  const QString messageId = ctx.param("message_id");
  if (!findMessage(store, channelId, messageId))
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown message."));
  Json state = {{"channel_id", utf8(channelId)}, {"last_read_id", utf8(messageId)}, {"mention_count", 0}};
  Json& states = store.readStates(ctx.userId);
  bool replaced = false;
  for (Json& s : states)
    if (text(s, "channel_id") == channelId) {
      s = state;
      replaced = true;
    }
  if (!replaced) states.push_back(state);
  // Only the account's own sessions learn where it read.
  ctx.service.gateway().dispatch(QStringLiteral("READ_STATE_UPDATE"), state, {ctx.userId});
  return Reply::noContent();
}

RouteModule reg("messages", [](DevService& s) {
  s.api("GET", "/channels/:channel_id/messages", history);
  s.api("POST", "/channels/:channel_id/messages", send);
  s.api("PATCH", "/channels/:channel_id/messages/:message_id", edit);
  s.api("DELETE", "/channels/:channel_id/messages/:message_id", remove);
  s.api("PUT", "/channels/:channel_id/messages/:message_id/reactions/:emoji/@me",
        [](RequestContext& ctx) { return react(ctx, true); });
  s.api("DELETE", "/channels/:channel_id/messages/:message_id/reactions/:emoji/@me",
        [](RequestContext& ctx) { return react(ctx, false); });
  s.api("POST", "/channels/:channel_id/messages/:message_id/ack", acknowledge);
});

}  // namespace

}  // namespace kivora::devservice
