// A guild's scheduled events, interest in them and the guild's calendar feed:
//   GET    /guilds/:guild_id/events         the events, names in the Accept-Language
//                                          language, "interested" for the caller
//   POST   /guilds/:guild_id/events         a new event (managers of events: 0x8000)
//   PATCH  /events/:event_id                changes an event (0x8000 in its guild)
//   DELETE /events/:event_id                removes it (0x8000 in its guild)
//   PUT    /events/:event_id/interest       the caller marks interest
//   DELETE /events/:event_id/interest       ... and takes it back
//   POST   /guilds/:guild_id/calendar-feed  the feed address; {"rotate": "1"} makes a new token
//   DELETE /guilds/:guild_id/calendar-feed  withdraws the feed
// Changes reach the guild's members as GUILD_EVENT_CREATE, _UPDATE and _DELETE.
#include <QRandomGenerator>
#include <QUrl>

#include "areas/events/events_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/request_context.h"
#include "core/route_module.h"
#include "store/store.h"

namespace kivora::devservice {

namespace {

constexpr quint64 kManageEvents = 0x8000;

EventsState& state(RequestContext& ctx) { return ctx.service.store().area<EventsState>(); }

// "pt-BR,pt;q=0.9" -> "pt".
std::string languageOf(RequestContext& ctx) {
  QString tag = QString::fromLatin1(ctx.header("Accept-Language")).section(u',', 0, 0).section(u';', 0, 0).trimmed();
  tag = tag.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
  return utf8(tag);
}

Json asSeenBy(RequestContext& ctx, const Json& event, const std::string& language, bool canEdit = false) {
  Json out = event;
  const Json& translated = member(member(event, "i18n"), language);
  if (!text(translated, "name").isEmpty()) out["name"] = translated["name"];
  if (!text(translated, "description").isEmpty()) out["description"] = translated["description"];
  const auto& interested = state(ctx).interested[text(event, "id")];
  out["interested"] = interested.count(ctx.userId) > 0;
  out["interest_count"] = interested.size();
  const auto& reminders = state(ctx).reminders[text(event, "id")];
  const auto reminder = reminders.find(ctx.userId);
  out["remind_minutes"] = out["interested"].get<bool>() && reminder != reminders.end() ? reminder->second : 0;
  out["can_edit"] = canEdit;
  return out;
}

// The event of ":event_id" in a guild the caller belongs to.
struct EventAccess {
  QString guildId;
  Json* guild = nullptr;
  Json* event = nullptr;
  size_t index = 0;
};
std::optional<EventAccess> findEvent(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param(QStringLiteral("event_id"));
  for (const Json& g : store.guildsOf(ctx.userId)) {
    const QString guildId = text(g, "id");
    Json* guild = store.guild(guildId);
    if (!guild) continue;
    Json& events = arrayAt(*guild, "events");
    for (size_t i = 0; i < events.size(); ++i)
      if (text(events[i], "id") == id) return EventAccess{guildId, guild, &events[i], i};
  }
  return std::nullopt;
}

// The fields a client may set, checked; the message of the first fault.
QString applyFields(const Json& body, Json& event, bool creating) {
  static const char* const texts[] = {"name", "name_base", "description", "description_base", "location",
                                      "kind", "channel_id", "starts_at", "ends_at"};
  for (const char* key : texts) {
    if (!body.contains(key)) continue;
    const Json& v = body[key];
    if (!v.is_string() && !(v.is_null() && std::string_view(key) != "starts_at"))
      return QStringLiteral("\"%1\" must be a text.").arg(QLatin1String(key));
    event[key] = v;
  }
  if (body.contains("rrule")) {
    const Json& rule = body["rrule"];
    if (!rule.is_null() && (!rule.is_string() || rule.get<std::string>().empty() || rule.get<std::string>().size() > 300))
      return QStringLiteral("\"rrule\" must be a rule text or null.");
    event["rrule"] = rule;
  }
  if (body.contains("exdates")) {
    if (!body["exdates"].is_array()) return QStringLiteral("\"exdates\" must be a list.");
    for (const Json& x : body["exdates"])
      if (!x.is_string()) return QStringLiteral("\"exdates\" must hold texts.");
    event["exdates"] = body["exdates"];
  }
  if (body.contains("age_restricted")) event["age_restricted"] = body["age_restricted"].is_boolean() && body["age_restricted"].get<bool>();
  if (creating && (text(event, "starts_at").isEmpty() || (text(event, "name").isEmpty() && text(event, "name_base").isEmpty())))
    return QStringLiteral("An event needs a name and a start.");
  return {};
}

void tellMembers(RequestContext& ctx, const char* type, const QString& guildId, Json event) {
  event["guild_id"] = utf8(guildId);
  ctx.service.gateway().dispatch(QString::fromLatin1(type), std::move(event), ctx.service.store().memberIds(guildId));
}

Reply listEvents(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  const std::string language = languageOf(ctx);
  const bool canEdit = static_cast<bool>(requireGuildPermission(ctx, kManageEvents));
  Json out = Json::array();
  for (const Json& e : arrayAt(*guild->record, "events")) out.push_back(asSeenBy(ctx, e, language, canEdit));
  return Reply::json(out);
}

Reply createEvent(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kManageEvents);
  if (!guild) return guild.refusal();
  auto body = requireObjectBody(ctx);
  if (!body) return body.refusal();
  Json event = {{"id", utf8(ctx.service.store().newId())}, {"guild_id", utf8(guild->id)}, {"creator_id", utf8(ctx.userId)}};
  const QString fault = applyFields(**body, event, true);
  if (!fault.isEmpty()) return Reply::badRequest(fault);
  arrayAt(*guild->record, "events").push_back(event);
  tellMembers(ctx, "GUILD_EVENT_CREATE", guild->id, event);
  return Reply::json(asSeenBy(ctx, event, languageOf(ctx), true));
}

Reply changeEvent(RequestContext& ctx) {
  auto found = findEvent(ctx);
  if (!found) return Reply::notFound(QStringLiteral("Unknown event."));
  const QString guildId = found->guildId;
  ctx.params.insert(QStringLiteral("guild_id"), guildId);
  auto guild = requireGuildPermission(ctx, kManageEvents);
  if (!guild) return guild.refusal();
  if (ctx.method == u"DELETE") {
    Json gone = *found->event;
    arrayAt(*found->guild, "events").erase(found->index);
    state(ctx).interested.erase(text(gone, "id"));
    tellMembers(ctx, "GUILD_EVENT_DELETE", guildId, Json{{"id", gone["id"]}});
    return Reply::noContent();
  }
  auto body = requireObjectBody(ctx);
  if (!body) return body.refusal();
  Json changed = *found->event;
  const QString fault = applyFields(**body, changed, false);
  if (!fault.isEmpty()) return Reply::badRequest(fault);
  *found->event = changed;
  tellMembers(ctx, "GUILD_EVENT_UPDATE", guildId, changed);
  return Reply::json(asSeenBy(ctx, changed, languageOf(ctx), true));
}

Reply interest(RequestContext& ctx) {
  auto found = findEvent(ctx);
  if (!found) return Reply::notFound(QStringLiteral("Unknown event."));
  const QString eventId = text(*found->event, "id");
  auto& users = state(ctx).interested[eventId];
  auto& reminders = state(ctx).reminders[eventId];
  if (ctx.method == u"PUT") {
    users.insert(ctx.userId);
    const Json& minutes = member(ctx.body, "remind_minutes");
    reminders[ctx.userId] = minutes.is_number_integer() ? minutes.get<int>() : 15;
  } else {
    users.erase(ctx.userId);
    reminders.erase(ctx.userId);
  }
  return Reply::json(asSeenBy(ctx, *found->event, languageOf(ctx)));
}

Reply calendarFeed(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  auto& feeds = state(ctx).feeds;
  if (ctx.method == u"DELETE") {
    feeds.erase(guild->id);
    return Reply::noContent();
  }
  // The client asks in the query; older callers put it in the body.
  const bool rotate = ctx.queryValue(QStringLiteral("rotate")) == u"1" || text(ctx.body, "rotate") == u"1";
  QString& token = feeds[guild->id];
  if (token.isEmpty() || rotate) {
    const quint64 a = QRandomGenerator::system()->generate64(), b = QRandomGenerator::system()->generate64();
    token = QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
  }
  const QString host = QString::fromLatin1(ctx.header("Host"));
  const QString feed = QStringLiteral("webcal://") + host + QStringLiteral("/calendar/") + token + QStringLiteral(".ics");
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(feed));
  return Reply::json(Json{{"url", utf8(feed)},
                          {"google_subscribe", utf8(QStringLiteral("https://calendar.google.com/calendar/r?cid=") + encoded)},
                          {"outlook_subscribe", utf8(QStringLiteral("https://outlook.live.com/calendar/0/addfromweb?url=") + encoded)}});
}

RouteModule eventsRoutes("events", [](DevService& s) {
  s.store().addArea<EventsState>();
  s.api("GET", "/guilds/:guild_id/events", listEvents);
  s.api("POST", "/guilds/:guild_id/events", createEvent);
  s.api("PATCH", "/events/:event_id", changeEvent);
  s.api("DELETE", "/events/:event_id", changeEvent);
  s.api("PUT", "/events/:event_id/interest", interest);
  s.api("DELETE", "/events/:event_id/interest", interest);
  s.api("POST", "/guilds/:guild_id/calendar-feed", calendarFeed);
  s.api("DELETE", "/guilds/:guild_id/calendar-feed", calendarFeed);
});

}  // namespace

}  // namespace kivora::devservice
