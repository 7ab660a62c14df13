// The inbox's lists and the removal of a reminder:
//   GET    /inbox/:tab              "mentions": messages of others that mention the caller, each with its
//                                   "channel" and "guild"; "unread": one group per channel with messages
//                                   after the caller's read marker {"channel", "guild", "messages"};
//                                   "favorites": the caller's favourite messages; "reminders": the caller's
//                                   reminders {"id", "remind_at", "message", "channel", "guild"}. Newest
//                                   first, at most 50 items; only channels the caller can see. "all": the
//                                   mentions, then the unread groups. Another tab is 404.
//   POST   /inbox/read-all          every channel the caller sees read up to its newest message
//                                   (READ_STATE_UPDATE to the caller's sessions); 204
//   DELETE /inbox/reminders/:id     the caller's reminder; 204, 404 for one that is not the caller's
#include "areas/inbox/inbox_state.h"
#include "areas/messages/messages_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QHash>
#include <algorithm>

namespace kivora::devservice {

namespace {

constexpr qsizetype kInboxItems = 50;
constexpr qsizetype kGroupMessages = 20;

bool inboxIdAfter(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// The place of a message as the inbox names it: the channel's map, and its
// guild's id, name and icon (an empty map for direct messages).
Json inboxChannelMap(Store& store, const QString& channelId) {
  const Json* channel = store.channel(channelId);
  return channel ? *channel : Json{{"id", utf8(channelId)}};
}

Json inboxGuildMap(Store& store, const QString& channelId) {
  const Json* guild = guildOfChannel(store, channelId);
  if (!guild) return Json::object();
  return Json{{"id", member(*guild, "id")}, {"name", member(*guild, "name")}, {"icon_url", member(*guild, "icon_url")}};
}

Json inboxPlaced(Store& store, Json message, const QString& channelId) {
  message["channel"] = inboxChannelMap(store, channelId);
  message["guild"] = inboxGuildMap(store, channelId);
  return message;
}

bool inboxMentions(const Json& message, const QString& userId) {
  for (const Json& id : member(message, "mentions"))
    if (id.is_string() && QString::fromStdString(id.get<std::string>()) == userId) return true;
  return text(message, "content").contains(QStringLiteral("<@") + userId + QLatin1Char('>'));
}

// Every channel the caller can see that holds messages, in the seed's order.
QStringList inboxVisibleChannels(Store& store, const QString& userId) {
  QStringList out;
  const Json& all = store.doc()["messages"];
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QString id = QString::fromStdString(it.key());
    if (canSeeChannel(store, id, userId)) out << id;
  }
  return out;
}

void inboxNewestFirst(Json& items, const char* idOf) {
  std::sort(items.begin(), items.end(), [idOf](const Json& a, const Json& b) {
    const Json& x = idOf ? member(a, idOf) : a;
    const Json& y = idOf ? member(b, idOf) : b;
    return inboxIdAfter(text(x, "id"), text(y, "id"));
  });
  if (qsizetype(items.size()) > kInboxItems) items.erase(items.begin() + kInboxItems, items.end());
}

Reply mentionsTab(RequestContext& ctx) {
  Store& store = ctx.service.store();
  Json out = Json::array();
  for (const QString& channelId : inboxVisibleChannels(store, ctx.userId))
    for (const Json& m : store.messages(channelId))
      if (text(member(m, "author"), "id") != ctx.userId && inboxMentions(m, ctx.userId))
        out.push_back(inboxPlaced(store, m, channelId));
  inboxNewestFirst(out, nullptr);
  return Reply::json(out);
}

Reply unreadTab(RequestContext& ctx) {
  Store& store = ctx.service.store();
  QHash<QString, QString> readUpTo;
  for (const Json& s : store.readStatesOf(ctx.userId)) readUpTo.insert(text(s, "channel_id"), text(s, "last_read_id"));
  Json out = Json::array();
  for (const QString& channelId : inboxVisibleChannels(store, ctx.userId)) {
    const QString marker = readUpTo.value(channelId);
    Json messages = Json::array();
    for (const Json& m : store.messages(channelId))
      if (text(member(m, "author"), "id") != ctx.userId && (marker.isEmpty() || inboxIdAfter(text(m, "id"), marker)))
        messages.push_back(m);
    if (messages.empty()) continue;
    inboxNewestFirst(messages, nullptr);
    if (qsizetype(messages.size()) > kGroupMessages) messages.erase(messages.begin() + kGroupMessages, messages.end());
    out.push_back(Json{{"channel", inboxChannelMap(store, channelId)},
                       {"guild", inboxGuildMap(store, channelId)},
                       {"messages", std::move(messages)}});
  }
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return inboxIdAfter(text(member(a, "messages")[0], "id"), text(member(b, "messages")[0], "id"));
  });
  if (qsizetype(out.size()) > kInboxItems) out.erase(out.begin() + kInboxItems, out.end());
  return Reply::json(out);
}

// The channel of a message the caller can see, or empty.
QString inboxVisibleChannelOf(Store& store, const QString& messageId, const QString& userId) {
  for (const QString& channelId : inboxVisibleChannels(store, userId))
    if (findMessage(store, channelId, messageId)) return channelId;
  return QString();
}

Reply favoritesTab(RequestContext& ctx) {
  Store& store = ctx.service.store();
  Json out = Json::array();
  for (const QString& id : store.area<InboxState>().favorites[ctx.userId]) {
    const QString channelId = inboxVisibleChannelOf(store, id, ctx.userId);
    if (channelId.isEmpty()) continue;
    out.push_back(inboxPlaced(store, *findMessage(store, channelId, id), channelId));
  }
  inboxNewestFirst(out, nullptr);
  return Reply::json(out);
}

Reply remindersTab(RequestContext& ctx) {
  Store& store = ctx.service.store();
  Json out = Json::array();
  for (const MessageReminder& r : store.area<InboxState>().reminders) {
    if (r.userId != ctx.userId || !canSeeChannel(store, r.channelId, ctx.userId)) continue;
    const Json* message = findMessage(store, r.channelId, r.messageId);
    if (!message) continue;
    out.push_back(Json{{"id", utf8(r.id)},
                       {"remind_at", utf8(r.remindAt)},
                       {"message", *message},
                       {"channel", inboxChannelMap(store, r.channelId)},
                       {"guild", inboxGuildMap(store, r.channelId)}});
  }
  std::sort(out.begin(), out.end(),
            [](const Json& a, const Json& b) { return text(a, "remind_at") < text(b, "remind_at"); });
  if (qsizetype(out.size()) > kInboxItems) out.erase(out.begin() + kInboxItems, out.end());
  return Reply::json(out);
}

Reply allTab(RequestContext& ctx) {
  Json out = Json::array();
  for (const Reply& part : {mentionsTab(ctx), unreadTab(ctx)}) {
    const Json items = Json::parse(part.body.toStdString(), nullptr, false);
    if (!items.is_array()) continue;
    for (const Json& item : items) out.push_back(item);
  }
  return Reply::json(out);
}

Reply readAll(RequestContext& ctx) {
  Store& store = ctx.service.store();
  for (const QString& channelId : inboxVisibleChannels(store, ctx.userId)) {
    QString newest;
    for (const Json& m : store.messages(channelId))
      if (newest.isEmpty() || inboxIdAfter(text(m, "id"), newest)) newest = text(m, "id");
    if (newest.isEmpty()) continue;
    const Json state = store.markRead(ctx.userId, channelId, newest);
    ctx.service.gateway().dispatch(QStringLiteral("READ_STATE_UPDATE"), state, {ctx.userId});
  }
  return Reply::noContent();
}

Reply inboxTab(RequestContext& ctx) {
  const QString tab = ctx.param(QStringLiteral("tab"));
  if (tab == QLatin1String("all")) return allTab(ctx);
  if (tab == QLatin1String("mentions")) return mentionsTab(ctx);
  if (tab == QLatin1String("unread")) return unreadTab(ctx);
  if (tab == QLatin1String("favorites")) return favoritesTab(ctx);
  if (tab == QLatin1String("reminders")) return remindersTab(ctx);
  return Reply::notFound(QStringLiteral("Unknown inbox tab."));
}

Reply deleteReminder(RequestContext& ctx) {
  std::deque<MessageReminder>& all = ctx.service.store().area<InboxState>().reminders;
  const QString id = ctx.param(QStringLiteral("id"));
  const auto it = std::find_if(all.begin(), all.end(),
                               [&](const MessageReminder& r) { return r.id == id && r.userId == ctx.userId; });
  // Somebody else's reminder reads as a missing one.
  if (it == all.end()) return Reply::notFound(QStringLiteral("Unknown reminder."));
  all.erase(it);
  return Reply::noContent();
}

RouteModule inboxListRoutes("inbox_lists", [](DevService& s) {
  s.api("GET", "/inbox/:tab", inboxTab);
  s.api("POST", "/inbox/read-all", readAll);
  s.api("DELETE", "/inbox/reminders/:id", deleteReminder);
});

}  // namespace

}  // namespace kivora::devservice
