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
#include "areas/messages/messages_rules.h"
#include "areas/messages/messages_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 100;

Reply unknownMessage() { return Reply::notFound(QStringLiteral("Unknown message.")); }

bool mayModerate(Store& store, const ChannelAccess& channel, const QString& userId) {
  return channel.guild && holdsGuildPermission(store, text(*channel.guild, "id"), userId, kPermissionManageMessages);
}

Reply history(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  bool ok = false;
  int limit = ctx.queryValue(QStringLiteral("limit")).toInt(&ok);
  if (!ok || limit <= 0) limit = kDefaultPage;
  limit = std::min(limit, kMaxPage);
  const QString before = ctx.queryValue(QStringLiteral("before"));
  const QString thread = ctx.queryValue(QStringLiteral("thread"));
  std::vector<const Json*> picked;
  for (const Json& m : ctx.service.store().messages(channel->id)) {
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
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  Store& store = ctx.service.store();
  const QString& channelId = channel->id;
  const QString content = text(ctx.body, "content");
  if (content.trimmed().isEmpty() && !member(ctx.body, "attachment_ids").is_array())
    return Reply::error(400, QStringLiteral("empty_message"), QStringLiteral("The message is empty."));
  if (content.size() > kMaxMessageContent)
    return Reply::error(400, QStringLiteral("message_too_long"), QStringLiteral("The message is too long."));
  const QString threadRoot = text(ctx.body, "thread_root_id");
  if (!threadRoot.isEmpty() && !findMessage(store, channelId, threadRoot))
    return Reply::notFound(QStringLiteral("Unknown thread."));

  Json message = newMessage(store, channelId, ctx.userId, content);
  for (const char* key : {"nonce", "reply_to", "library_id"})
    if (!member(ctx.body, key).is_null()) message[key] = member(ctx.body, key);
  if (!threadRoot.isEmpty()) message["thread_root_id"] = utf8(threadRoot);
  store.messages(channelId).push_back(message);

  if (threadRoot.isEmpty()) {
    if (channel->record) (*channel->record)["last_message_id"] = message["id"];
    ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_CREATE"), message, channelId);
  } else {
    ctx.service.gateway().dispatchToChannel(QStringLiteral("THREAD_MESSAGE_CREATE"), message, channelId);
  }
  return Reply::json(message);
}

Reply edit(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Json* message = findMessage(ctx.service.store(), channel->id, ctx.param("message_id"));
  if (!message) return unknownMessage();
  if (text(member(*message, "author"), "id") != ctx.userId)
    return Reply::forbidden(QStringLiteral("Only the author edits a message."));
  const QString content = text(ctx.body, "content");
  if (content.trimmed().isEmpty() || content.size() > kMaxMessageContent)
    return Reply::badRequest(QStringLiteral("The content is empty or too long."));
  (*message)["content"] = utf8(content);
  (*message)["mentions"] = mentionsIn(content);
  (*message)["edited_at"] = utf8(nowIso());
  const bool reply = !text(*message, "thread_root_id").isEmpty();
  ctx.service.gateway().dispatchToChannel(reply ? QStringLiteral("THREAD_MESSAGE_UPDATE") : QStringLiteral("MESSAGE_UPDATE"),
                                          *message, channel->id);
  return Reply::json(*message);
}

Reply removeMessage(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  const QString& channelId = channel->id;
  const QString messageId = ctx.param("message_id");
  const Json* message = findMessage(store, channelId, messageId);
  if (!message) return unknownMessage();
  if (text(member(*message, "author"), "id") != ctx.userId && !mayModerate(store, *channel, ctx.userId))
    return Reply::forbidden(QStringLiteral("Missing permission."));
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

MessageReaction& reactionOf(std::deque<MessageReaction>& reactions, const QString& emoji) {
  for (MessageReaction& r : reactions)
    if (r.emoji == emoji) return r;
  return reactions.emplace_back(MessageReaction{emoji, {}});
}

Reply react(RequestContext& ctx, bool add) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Json* message = findMessage(ctx.service.store(), channel->id, ctx.param("message_id"));
  if (!message) return unknownMessage();
  const QString emoji = ctx.param("emoji");
  if (emoji.isEmpty() || emoji.size() > 64) return Reply::badRequest(QStringLiteral("Unknown emoji."));
  auto& reactions = ctx.service.store().area<MessagesState>().reactions[channel->id][text(*message, "id")];
  // An emoji keeps the place of its first use, even while nobody holds it.
  MessageReaction& reaction = reactionOf(reactions, emoji);
  const bool had = reaction.users.contains(ctx.userId);
  if (add == had) return Reply::noContent();  // nothing changes, nobody is told
  if (add)
    reaction.users << ctx.userId;
  else
    reaction.users.removeOne(ctx.userId);
  Json counts = Json::array();
  for (const MessageReaction& r : reactions)
    if (!r.users.isEmpty()) counts.push_back({{"emoji", utf8(r.emoji)}, {"count", r.users.size()}});
  (*message)["reactions"] = counts;
  const Json event = {{"channel_id", utf8(channel->id)},
                      {"message_id", (*message)["id"]},
                      {"emoji", utf8(emoji)},
                      {"user_id", utf8(ctx.userId)}};
  ctx.service.gateway().dispatchToChannel(add ? QStringLiteral("REACTION_ADD") : QStringLiteral("REACTION_REMOVE"),
                                          event, channel->id);
  return Reply::noContent();
}

Reply acknowledge(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  const QString messageId = ctx.param("message_id");
  if (!findMessage(store, channel->id, messageId)) return unknownMessage();
  Json state = {{"channel_id", utf8(channel->id)}, {"last_read_id", utf8(messageId)}, {"mention_count", 0}};
  Json& states = store.readStates(ctx.userId);
  bool replaced = false;
  for (Json& s : states)
    if (text(s, "channel_id") == channel->id) {
      s = state;
      replaced = true;
    }
  if (!replaced) states.push_back(state);
  // Only the account's own sessions learn where it read.
  ctx.service.gateway().dispatch(QStringLiteral("READ_STATE_UPDATE"), state, {ctx.userId});
  return Reply::noContent();
}

RouteModule messagesRoutes("messages", [](DevService& s) {
  s.store().addArea<MessagesState>();
  s.api("GET", "/channels/:channel_id/messages", history);
  s.api("POST", "/channels/:channel_id/messages", send);
  s.api("PATCH", "/channels/:channel_id/messages/:message_id", edit);
  s.api("DELETE", "/channels/:channel_id/messages/:message_id", removeMessage);
  s.api("PUT", "/channels/:channel_id/messages/:message_id/reactions/:emoji/@me",
        [](RequestContext& ctx) { return react(ctx, true); });
  s.api("DELETE", "/channels/:channel_id/messages/:message_id/reactions/:emoji/@me",
        [](RequestContext& ctx) { return react(ctx, false); });
  s.api("POST", "/channels/:channel_id/messages/:message_id/ack", acknowledge);
});

}  // namespace

}  // namespace kivora::devservice
