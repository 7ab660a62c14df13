// The inbox's writes:
//   PUT  /inbox/favorites/:message_id   keeps a message the caller can see among its favourites; 204
//   POST /inbox/reminders               {"message_id", "remind_at" (ISO 8601, not past)}: a reminder; when it is
//                                       due the caller's sessions get REMINDER_DUE {"id", "message_id",
//                                       "channel_id", "remind_at", "message"}
#include "areas/inbox/inbox_state.h"
#include "areas/messages/messages_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace kivora::devservice {

Json InboxState::toJson() const {
  Json out = Json::object();
  Json favs = Json::object();
  for (const auto& [user, ids] : favorites) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(utf8(id));
    favs[utf8(user)] = std::move(list);
  }
  out["favorites"] = std::move(favs);
  Json list = Json::array();
  for (const MessageReminder& r : reminders)
    list.push_back(Json{{"id", utf8(r.id)},
                        {"user_id", utf8(r.userId)},
                        {"message_id", utf8(r.messageId)},
                        {"remind_at", utf8(r.remindAt)},
                        {"delivered", r.delivered}});
  out["reminders"] = std::move(list);
  return out;
}

namespace {

constexpr qint64 kReminderGraceSeconds = 60;

// The channel holding a message the user can see; empty when there is none.
QString inboxChannelOf(Store& store, const QString& messageId, const QString& userId) {
  const Json& all = store.doc()["messages"];
  for (auto it = all.begin(); it != all.end(); ++it) {
    QString channelId = QString::fromStdString(it.key());
    if (!canSeeChannel(store, channelId, userId)) continue;
    if (findMessage(store, channelId, messageId)) return channelId;
  }
  return QString();
}

Reply addFavorite(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString messageId = ctx.param(QStringLiteral("message_id"));
  if (inboxChannelOf(store, messageId, ctx.userId).isEmpty())
    return Reply::notFound(QStringLiteral("Unknown message."));
  QStringList& favorites = store.area<InboxState>().favorites[ctx.userId];
  if (!favorites.contains(messageId)) favorites << messageId;
  return Reply::noContent();
}

void deliverReminder(QPointer<DevService> service, QString reminderId) {
  if (!service) return;
  Store& store = service->store();
  for (MessageReminder& r : store.area<InboxState>().reminders) {
    if (r.id != reminderId || r.delivered) continue;
    r.delivered = true;
    const Json* message = findMessage(store, r.channelId, r.messageId);
    service->gateway().dispatch(QStringLiteral("REMINDER_DUE"),
                                Json{{"id", utf8(r.id)},
                                     {"message_id", utf8(r.messageId)},
                                     {"channel_id", utf8(r.channelId)},
                                     {"remind_at", utf8(r.remindAt)},
                                     {"message", message ? *message : Json()}},
                                {r.userId});
  }
}

Reply addReminder(RequestContext& ctx) {
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  Store& store = ctx.service.store();
  const QString messageId = text(ctx.body, "message_id");
  const QString at = text(ctx.body, "remind_at");
  const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
  if (!when.isValid()) return Reply::badRequest(QStringLiteral("\"remind_at\" is an ISO 8601 time."));
  // A reminder for a moment already gone is refused; a minute of grace
  // covers the clocks of the two machines and the way between them.
  if (when < QDateTime::currentDateTimeUtc().addSecs(-kReminderGraceSeconds))
    return Reply::error(400, QStringLiteral("reminder_in_past"), QStringLiteral("\"remind_at\" has passed."));
  const QString channelId = inboxChannelOf(store, messageId, ctx.userId);
  if (channelId.isEmpty()) return Reply::notFound(QStringLiteral("Unknown message."));
  MessageReminder reminder{store.newId(), ctx.userId, channelId, messageId, at, false};
  store.area<InboxState>().reminders.push_back(reminder);
  // Far reminders wait at most a day here: the service is restarted long
  // before; a due one is told at once.
  const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0, 86'400'000);
  QTimer::singleShot(wait, &ctx.service, [service = QPointer<DevService>(&ctx.service), id = reminder.id] {
    deliverReminder(service, id);
  });
  return Reply::json(Json{{"id", utf8(reminder.id)}, {"message_id", utf8(messageId)}, {"remind_at", utf8(at)}});
}

RouteModule inboxRoutes("inbox", [](DevService& s) {
  s.store().addArea<InboxState>();
  s.api("PUT", "/inbox/favorites/:message_id", addFavorite);
  s.api("POST", "/inbox/reminders", addReminder);
});

}  // namespace

}  // namespace kivora::devservice
