// Messages of guild channels and direct messages: history, sending, editing,
// deleting, reactions and read markers. Each change is told to everyone who
// may see the channel through the gateway, so a message one session sends
// reaches the account's other sessions and the other members.
//   GET    /channels/:channel_id/messages            ?limit (<= 100), ?before, ?thread
//          (a previewable guild's channel answers 403 {"error": {"not_member": true, "guild_id"}} to
//          people outside it; a channel hidden from the caller answers 403)
//   POST   /channels/:channel_id/messages            {"content", "nonce"?, "reply_to"?, "thread_root_id"?,
//          "attachment_ids"?, "library_id"? with "type" ("gif", "sticker", "sound")}
//          A direct message refuses 403 "dm_blocked" (either side blocked the other) or
//          "dm_friends_only" (the other person takes messages from friends only); the knob
//          "messages.mute" {"user_id"?, "until", "case_id"} refuses 403 "chat_silenciado"; the knob
//          "messages.link_forbidden" true refuses a text with a web link 403 "link_forbidden".
//          "attachment_ids" the sender uploaded here become the message's "attachments".
//   PATCH  /channels/:channel_id/messages/:message_id {"content"}   (author only)
//   DELETE /channels/:channel_id/messages/:message_id              (author or manage messages)
//          A thread reply added or deleted is told as THREAD_MESSAGE_CREATE / _DELETE and
//          THREAD_UPDATE {"channel_id", "root_id", "thread"} with the root's new summary.
//   PUT    /channels/:channel_id/messages/:message_id/reactions/:emoji/@me
//   DELETE /channels/:channel_id/messages/:message_id/reactions/:emoji/@me
//   POST   /channels/:channel_id/messages/:message_id/ack
// A new message also notifies the people it mentions, the author of the
// message it replies to and the other people of a direct message
// (areas/messages/message_notifications.h).
#include "areas/community/community_state.h"
#include "areas/messages/attachments_state.h"
#include "areas/messages/message_notifications.h"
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

// A reply added or taken away changes the summary its root shows.
void dispatchThreadUpdate(RequestContext& ctx, const QString& channelId, const QString& rootId) {
  const Json summary = threadSummary(ctx.service.store().messages(channelId), rootId);
  ctx.service.gateway().dispatchToChannel(
      QStringLiteral("THREAD_UPDATE"),
      Json{{"channel_id", utf8(channelId)}, {"root_id", utf8(rootId)}, {"thread", summary}}, channelId);
}

// People outside a previewable guild learn that they may join to read it.
std::optional<Reply> refuseOutsider(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const Json* guild = guildOfChannel(store, ctx.param(QStringLiteral("channel_id")));
  if (!guild || !previewableGuild(*guild)) return std::nullopt;
  const QString guildId = text(*guild, "id");
  if (store.isMember(guildId, ctx.userId)) return std::nullopt;
  return Reply::error(403, QStringLiteral("not_member"), QStringLiteral("Join the guild to read it."),
                      Json{{"not_member", true}, {"guild_id", utf8(guildId)}});
}

std::optional<Reply> refuseMuted(const RequestContext& ctx) {
  const Json& mute = ctx.service.knobs().value(QStringLiteral("messages.mute"));
  if (!mute.is_object()) return std::nullopt;
  const QString who = text(mute, "user_id");
  if (!who.isEmpty() && who != ctx.userId) return std::nullopt;
  return Reply::error(403, QStringLiteral("chat_silenciado"), QStringLiteral("You are muted."),
                      Json{{"until", member(mute, "until")}, {"case_id", member(mute, "case_id")}});
}

// A one-to-one conversation: nobody writes past a block, and someone who
// takes messages from friends only hears from friends only.
std::optional<Reply> refuseDirectMessage(Store& store, const Json& channel, const QString& userId) {
  if (text(channel, "type") != QLatin1String("dm")) return std::nullopt;
  for (const Json& r : member(channel, "recipients")) {
    const QString other = text(r, "id");
    if (other == userId || other.isEmpty()) continue;
    auto relation = [&](const QString& of, const QString& with) {
      for (const Json& rel : store.relationshipsOf(of))
        if (text(member(rel, "user"), "id") == with) return text(rel, "type");
      return QString();
    };
    if (relation(userId, other) == QLatin1String("blocked") || relation(other, userId) == QLatin1String("blocked"))
      return Reply::error(403, QStringLiteral("dm_blocked"), QStringLiteral("You cannot message this person."));
    const Json* person = store.user(other);
    if (person && text(*person, "dm_policy") == QLatin1String("friends_only") &&
        relation(userId, other) != QLatin1String("friend"))
      return Reply::error(403, QStringLiteral("dm_friends_only"),
                          QStringLiteral("This person only takes messages from friends."));
  }
  return std::nullopt;
}

bool mayModerate(Store& store, const ChannelAccess& channel, const QString& userId) {
  return channel.guild && holdsGuildPermission(store, text(*channel.guild, "id"), userId, kPermissionManageMessages);
}

Reply history(RequestContext& ctx) {
  if (auto outside = refuseOutsider(ctx)) return *outside;
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (!holdsChannelPermission(ctx.service.store(), channel->id, ctx.userId, kPermissionView))
    return Reply::forbidden(QStringLiteral("Missing permission."));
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
  // An item the service stopped offering (knob "library.unavailable").
  const Json& gone = ctx.service.knobs().value(QStringLiteral("library.unavailable"));
  const QString goneId = gone.is_string() ? QString::fromStdString(gone.get<std::string>()) : QString();
  for (size_t i = start; i < picked.size(); ++i) {
    Json m = *picked[i];
    showAnnouncementTo(ctx.service.store(), m, ctx.userId);
    if (!goneId.isEmpty() && member(m, "library").is_object() && text(member(m, "library"), "id") == goneId)
      m["library"]["unavailable"] = true;
    out.push_back(std::move(m));
  }
  if (thread.isEmpty()) addThreadSummaries(ctx.service.store().messages(channel->id), out);
  return Reply::json(out);
}

Reply send(RequestContext& ctx) {
  if (auto outside = refuseOutsider(ctx)) return *outside;
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  Store& store = ctx.service.store();
  const QString& channelId = channel->id;
  if (!holdsChannelPermission(store, channelId, ctx.userId, kPermissionView))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  if (auto muted = refuseMuted(ctx)) return *muted;
  if (!channel->guild)
    if (auto refused = refuseDirectMessage(store, *channel->record, ctx.userId)) {
      // From now on the conversation's send state tells this viewer so.
      rememberDmSendCode(store, channelId, ctx.userId, text(member(parse(refused->body), "error"), "code"));
      return *refused;
    }
  const QString content = text(ctx.body, "content");
  const Json& attachments = member(ctx.body, "attachment_ids");
  const QString libraryId = text(ctx.body, "library_id");
  const QString kind = text(ctx.body, "type");
  if (!libraryId.isEmpty() && kind != QLatin1String("gif") && kind != QLatin1String("sticker") &&
      kind != QLatin1String("sound"))
    return Reply::badRequest(QStringLiteral("A library item needs its kind."));
  if (content.trimmed().isEmpty() && !(attachments.is_array() && !attachments.empty()) && libraryId.isEmpty())
    return Reply::error(400, QStringLiteral("empty_message"), QStringLiteral("The message is empty."));
  if (content.size() > kMaxMessageContent)
    return Reply::error(400, QStringLiteral("message_too_long"), QStringLiteral("The message is too long."));
  if (ctx.service.knobs().flag(QStringLiteral("messages.link_forbidden")) &&
      (content.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
       content.contains(QLatin1String("https://"), Qt::CaseInsensitive)))
    return Reply::error(403, QStringLiteral("link_forbidden"), QStringLiteral("Links are not allowed here."));
  const QString threadRoot = text(ctx.body, "thread_root_id");
  if (!threadRoot.isEmpty() && !findMessage(store, channelId, threadRoot))
    return Reply::notFound(QStringLiteral("Unknown thread."));

  Json message = newMessage(store, channelId, ctx.userId, content);
  for (const char* key : {"nonce", "reply_to"})
    if (!member(ctx.body, key).is_null()) message[key] = member(ctx.body, key);
  if (attachments.is_array() && !attachments.empty()) {
    // Files the sender uploaded to this channel become the message's; any
    // other id stands as a bare reference, as older clients sent them.
    Json uploaded = attachmentsForSend(store, channelId, ctx.userId, attachments);
    Json files = Json::array();
    for (const Json& id : attachments) {
      Json entry = Json{{"id", utf8(text(id))}};
      for (const Json& u : uploaded)
        if (text(u, "id") == text(id)) entry = u;
      files.push_back(std::move(entry));
    }
    message["attachments"] = std::move(files);
  }
  if (!libraryId.isEmpty()) message["library"] = Json{{"id", utf8(libraryId)}, {"kind", utf8(kind)}};
  if (!threadRoot.isEmpty()) message["thread_root_id"] = utf8(threadRoot);
  store.messages(channelId).push_back(message);

  if (threadRoot.isEmpty()) {
    if (channel->record) (*channel->record)["last_message_id"] = message["id"];
    // The author has read the channel up to what they wrote; otherwise their
    // next sign-in would show their own message as unread.
    store.markRead(ctx.userId, channelId, text(message, "id"));
    ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_CREATE"), message, channelId);
    notifyAboutMessage(ctx.service, message, channelId, channel->record);
  } else {
    ctx.service.gateway().dispatchToChannel(QStringLiteral("THREAD_MESSAGE_CREATE"), message, channelId);
    dispatchThreadUpdate(ctx, channelId, threadRoot);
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
  ctx.service.gateway().dispatchToChannel(
      reply ? QStringLiteral("THREAD_MESSAGE_UPDATE") : QStringLiteral("MESSAGE_UPDATE"), *message, channel->id);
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
    dispatchThreadUpdate(ctx, channelId, threadRoot);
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
  const Json state = store.markRead(ctx.userId, channel->id, messageId);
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
