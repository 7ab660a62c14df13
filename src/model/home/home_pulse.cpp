/*
 * Reads the service's pulse reply into typed records and derives hero items, short counts and
 * coarse ages. HomePulse::fromJson owns the reply, and the record constructors move nested objects
 * out of that one tree, so a taken member can be read only once. Texts, numbers and dates go
 * through the PulseJson readers, which turn bad input into empty values instead of errors.
 * pulseHeroItems then works on the finished records, and mixHomeHero merges its items with the
 * feed's.
 */
#include "model/home/home_pulse.h"

#include <cmath>
#include <limits>

#include "model/iso_time.h"

namespace kivora {

QString PulseJson::_text(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  // An id sent as the number 42 becomes the text "42", the same as one sent as text.
  if (value.is_number()) return string(value);
  return {};
}

qint64 PulseJson::_int(const Json& value) { return HomeJson::_integer(value, 0); }

double PulseJson::_double(const Json& value) {
  if (!value.is_number()) return 0;
  const double d = value.get<double>();
  return std::isfinite(d) ? d : 0;
}

std::optional<QDateTime> PulseJson::_date(const Json& value) {
  // A number's decimal text is never a date-time.
  if (!value.is_string()) return std::nullopt;
  std::optional<QDateTime> parsed = parseIsoTime(value);
  if (!parsed) return std::nullopt;
  return parsed->toLocalTime();
}

namespace {

QString pulseText(const Json& map, std::string_view key) { return PulseJson::_text(field(map, key)); }
qint64 pulseInt(const Json& map, std::string_view key) { return PulseJson::_int(field(map, key)); }
double pulseDouble(const Json& map, std::string_view key) { return PulseJson::_double(field(map, key)); }
std::optional<QDateTime> pulseDate(const Json& map, std::string_view key) { return PulseJson::_date(field(map, key)); }
bool pulseFlag(const Json& map, std::string_view key) { return isTrue(field(map, key)); }
// The member `key` of an object the reader owns, to be taken over; null when
// absent or when `map` is no object.
Json takeField(Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  // The key stays in the map but its value is left null, so taking the same key twice gives null
  // the second time. Callers read null as an empty list or person.
  return it == map.end() ? Json() : std::move(it.value());
}
PulsePerson pulseUser(Json& map) { return PulsePerson(takeField(map, "user")); }

const Json& pulseEmptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// An object as it is (nlohmann's objects hold only text keys, so it is its
// own map), anything else the empty object; read in place, never copied.
const Json& pulseMap(const Json& value) { return value.is_object() ? value : pulseEmptyObject(); }
Json& pulseOwnedMap(Json& value) {
  if (!value.is_object()) value = Json::object();
  return value;
}

// The entries of a list member, each made from its map; those without a
// person id are left out where `personal` asks for it.
template <typename T>
std::vector<T> pulseList(Json value, bool personal) {
  std::vector<T> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (Json& row : value) {
    if (!row.is_object()) continue;
    T entry(row);
    // Compiled only for records with a user member; for voice rooms, servers, channels and events
    // the check disappears and the personal argument has no effect.
    if constexpr (requires { entry.user.id; }) {
      if (personal && entry.user.id.isEmpty()) continue;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

QString replaced(QString text, const char* placeholder, const QString& value) {
  return text.replace(QLatin1String(placeholder), value);
}

}  // namespace

PulseStats::PulseStats(const Json& map)
    : online(pulseInt(map, "online")),
      activeGuilds24h(pulseInt(map, "active_guilds_24h")),
      voiceHours24h(pulseDouble(map, "voice_hours_24h")),
      livesNow(pulseInt(map, "lives_now")) {}

// Members are initialised in the order the struct declares them, with json last, so the four texts
// are read before the object is moved away. Declaring json earlier would leave them empty.
PulsePerson::PulsePerson(Json&& value)
    : id(pulseText(pulseMap(value), "id")),
      username(pulseText(pulseMap(value), "username")),
      displayName(pulseText(pulseMap(value), "display_name")),
      avatarUrl(pulseText(pulseMap(value), "avatar_url")),
      json(std::move(pulseOwnedMap(value))) {
  // Only the field is filled in; json keeps the display name as it was sent.
  if (displayName.isEmpty()) displayName = username;
}

PulseLive::PulseLive(Json& map)
    : id(pulseText(map, "id")),
      user(pulseUser(map)),
      title(pulseText(map, "title")),
      game(pulseText(map, "game")),
      viewers(pulseInt(map, "viewers")),
      startedAt(pulseDate(map, "started_at")),
      thumbnailUrl(pulseText(map, "thumbnail_url")),
      url(pulseText(map, "url")) {}

PulseVoice::PulseVoice(Json& map)
    : channelId(pulseText(map, "channel_id")),
      channelName(pulseText(map, "channel_name")),
      guildId(pulseText(map, "guild_id")),
      guildName(pulseText(map, "guild_name")),
      guildIconUrl(pulseText(map, "guild_icon_url")),
      member(pulseFlag(map, "member")),
      count(pulseInt(map, "count")),
      streaming(pulseInt(map, "streaming")),
      cameras(pulseInt(map, "cameras")) {
  // The count member is read on its own and is not tied to users.size(). A person without an id is
  // kept here, unlike in pulseList with personal set.
  Json list = takeField(map, "users");
  if (list.is_array()) {
    users.reserve(list.size());
    for (Json& row : list)
      if (row.is_object()) users.emplace_back(std::move(row));
  }
}

PulseRecentLive::PulseRecentLive(Json& map)
    : id(pulseText(map, "id")),
      user(pulseUser(map)),
      title(pulseText(map, "title")),
      endedAt(pulseDate(map, "ended_at")),
      peakViewers(pulseInt(map, "peak_viewers")) {}

PulseSeen::PulseSeen(Json& map) : user(pulseUser(map)), lastSeenAt(pulseDate(map, "last_seen_at")) {}

// The whole row moves into json, which must stay the last member of the struct: the other fields
// are read from the same map and would find nothing after the move.
PulseGuild::PulseGuild(Json& map)
    : id(pulseText(map, "id")),
      name(pulseText(map, "name")),
      description(pulseText(map, "description")),
      iconUrl(pulseText(map, "icon_url")),
      bannerUrl(pulseText(map, "banner_url")),
      official(pulseFlag(map, "official")),
      member(pulseFlag(map, "member")),
      members(pulseInt(map, "members")),
      messages24h(pulseInt(map, "messages_24h")),
      voiceMinutes24h(pulseInt(map, "voice_minutes_24h")),
      joins7d(pulseInt(map, "joins_7d")),
      score(pulseDouble(map, "score")),
      json(std::move(map)) {}

PulseChannel::PulseChannel(const Json& map)
    : channelId(pulseText(map, "channel_id")),
      channelName(pulseText(map, "channel_name")),
      type(pulseText(map, "type")),
      guildId(pulseText(map, "guild_id")),
      guildName(pulseText(map, "guild_name")),
      guildIconUrl(pulseText(map, "guild_icon_url")),
      member(pulseFlag(map, "member")),
      messages24h(pulseInt(map, "messages_24h")),
      messages7d(pulseInt(map, "messages_7d")),
      score(pulseDouble(map, "score")) {}

PulseEvent::PulseEvent(const Json& map)
    : id(pulseText(map, "id")),
      guildId(pulseText(map, "guild_id")),
      guildName(pulseText(map, "guild_name")),
      guildIconUrl(pulseText(map, "guild_icon_url")),
      channelId(pulseText(map, "channel_id")),
      kind(pulseText(map, "kind")),
      name(pulseText(map, "name")),
      description(pulseText(map, "description")),
      productKey(pulseText(map, "product_key")),
      imageUrl(pulseText(map, "image_url")),
      url(pulseText(map, "url")),
      member(pulseFlag(map, "member")),
      live(pulseFlag(map, "live")),
      startsAt(pulseDate(map, "starts_at")),
      endsAt(pulseDate(map, "ends_at")) {}

// A missing ttl reads as 0 and is raised to 15, 40 stays 40, and 1000 is cut to 300. Broadcasts
// and seen friends pass true, so an entry whose person has no id is dropped.
HomePulse::HomePulse(Json& map)
    : refreshedAt(pulseDate(map, "refreshed_at")),
      ttl(std::clamp<qint64>(pulseInt(map, "ttl"), 15, 300)),
      stats(pulseMap(field(map, "stats"))),
      live(pulseList<PulseLive>(takeField(map, "live"), true)),
      voice(pulseList<PulseVoice>(takeField(map, "voice"), false)),
      recentLives(pulseList<PulseRecentLive>(takeField(map, "recent_lives"), true)),
      recentFriends(pulseList<PulseSeen>(takeField(map, "recent_friends"), true)),
      eventsToday(pulseList<PulseEvent>(takeField(map, "events_today"), false)),
      gameEvents(pulseList<PulseEvent>(takeField(map, "game_events"), false)) {
  // Taken apart in two steps: trending leaves the reply, then its lists leave trending. If it is
  // missing or no object, both lists come out empty.
  Json trending = takeField(map, "trending");
  trendingGuilds = pulseList<PulseGuild>(takeField(trending, "guilds"), false);
  trendingChannels = pulseList<PulseChannel>(takeField(trending, "channels"), false);
}

// The by-value parameter is the tree the constructor empties; what no record took is dropped on
// return. A reply that is no object gives empty lists and a ttl of 15.
HomePulse HomePulse::fromJson(Json value) { return HomePulse(pulseOwnedMap(value)); }

std::vector<HomeItem> pulseHeroItems(const HomePulse* pulse, const HomeTexts& t) {
  std::vector<HomeItem> out;
  if (!pulse) return out;
  // Without a text function the key itself serves as the text; it holds no placeholder, so the
  // subtitle is then just "pulseHeroLive".
  auto text = [&t](const char* key) { return t ? t(QString::fromLatin1(key)) : QString::fromLatin1(key); };
  if (!pulse->live.empty()) {
    const PulseLive& live = pulse->live.front();
    QString subtitle = replaced(text("pulseHeroLive"), "{name}", live.user.displayName);
    subtitle = replaced(subtitle, "{n}", QString::number(live.viewers));
    // Built as JSON so that a highlight passes the same reader as a feed item. A broadcast with id
    // 42 gets the id "local:live:42", and one without a title shows the person's name instead.
    out.push_back(HomeItem::fromJson(Json{
        {"id", ("local:live:" + live.id).toStdString()},
        {"kind", "local"},
        {"art", "live"},
        {"title", (live.title.isEmpty() ? live.user.displayName : live.title).toStdString()},
        {"subtitle", subtitle.toStdString()},
        {"icon_url", live.user.avatarUrl.toStdString()},
        {"cta", {{"type", "live"}, {"username", live.user.username.toStdString()}}},
    }));
  } else {
    for (const PulseVoice& room : pulse->voice) {
      // With streaming counts 0, 0, 2 the third room is chosen. The subtitle's number is the
      // room's count, not how many are streaming.
      if (room.streaming <= 0) continue;
      QString subtitle = replaced(text("pulseHeroVoice"), "{channel}", room.channelName);
      subtitle = replaced(subtitle, "{n}", QString::number(room.count));
      out.push_back(HomeItem::fromJson(Json{
          {"id", ("local:voice:" + room.channelId).toStdString()},
          {"kind", "local"},
          {"art", "live"},
          {"title", room.guildName.toStdString()},
          {"subtitle", subtitle.toStdString()},
          {"icon_url", room.guildIconUrl.toStdString()},
          {"guild_id", room.guildId.toStdString()},
          {"cta", {{"type", "voice"}, {"guild_id", room.guildId.toStdString()}, {"channel_id", room.channelId.toStdString()}}},
      }));
      break;
    }
  }
  if (!pulse->gameEvents.empty()) {
    const PulseEvent& event = pulse->gameEvents.front();
    const QString subtitle =
        event.guildName + QStringLiteral(" \u00B7 ") + text(event.live ? "pulseEventNow" : "pulseEventSoon");
    // The event's live flag only picks the subtitle's second half; an event that is not live is
    // shown too. The call to action carries the server's id, not the event's.
    out.push_back(HomeItem::fromJson(Json{
        {"id", ("local:event:" + event.id).toStdString()},
        {"kind", "local"},
        {"art", "events"},
        {"title", event.name.toStdString()},
        {"subtitle", subtitle.toStdString()},
        {"icon_url", event.guildIconUrl.toStdString()},
        {"guild_id", event.guildId.toStdString()},
        {"cta", {{"type", "guild"}, {"guild_id", event.guildId.toStdString()}}},
    }));
  }
  return out;
}

// Only the head alternates: feed A B C with pulse x y gives A x B C y. With ten feed items the
// result is A, x and the next six feed items, so y is cut.
std::vector<HomeItem> mixHomeHero(std::vector<HomeItem> feedItems, std::vector<HomeItem> pulseItems) {
  std::vector<HomeItem> out;
  if (!feedItems.empty()) out.push_back(feedItems.front());
  if (!pulseItems.empty()) out.push_back(pulseItems.front());
  for (size_t i = 1; i < feedItems.size(); ++i) out.push_back(std::move(feedItems[i]));
  for (size_t i = 1; i < pulseItems.size(); ++i) out.push_back(std::move(pulseItems[i]));
  if (out.size() > 8) out.resize(8);
  return out;
}

// One decimal below 10000 and none from there to a million: 1234 gives "1.2k", 12345 gives "12k",
// 1234567 gives "1.2M". Negative values take the first branch and stay plain digits.
QString compactCount(qint64 value) {
  if (value < 1000) return QString::number(value);
  if (value < 1'000'000) {
    const double k = double(value) / 1000.0;
    return QString::number(k, 'f', value < 10'000 ? 1 : 0) + QLatin1Char('k');
  }
  return QString::number(double(value) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
}

// Unlike the whole-number version it keeps a decimal below 10: 3.14 gives "3.1", 42.4 gives "42".
QString compactCount(double value) {
  if (!std::isfinite(value)) return QStringLiteral("0");
  if (value < 1000) return QString::number(value, 'f', value < 10 ? 1 : 0);
  if (value < 1'000'000) return QString::number(value / 1000.0, 'f', value < 10'000 ? 1 : 0) + QLatin1Char('k');
  return QString::number(value / 1'000'000.0, 'f', 1) + QLatin1Char('M');
}

QPair<QString, qint64> coarseAgo(const std::optional<QDateTime>& time, const QDateTime& now) {
  if (!time || !time->isValid()) return {QString(), 0};
  const qint64 micros = (now.toMSecsSinceEpoch() - time->toMSecsSinceEpoch()) * 1000;
  // Whole minutes; a time in the future comes out negative and is lifted to 0, so it reads as just
  // now.
  const qint64 m = std::max<qint64>(0, micros / 60'000'000);
  if (m < 5) return {QStringLiteral("pulseJustNow"), 0};
  // Rounds down to a step of five: 47 gives 47 - 2 = 45. Smaller ages were handled above, so the
  // number is at least 5. Hours and days below are cut as well: 119 minutes is 1 hour.
  if (m < 60) return {QStringLiteral("homeMinutesAgo"), m - m % 5};
  if (m < 1440) return {QStringLiteral("homeHoursAgo"), m / 60};
  return {QStringLiteral("homeDaysAgo"), m / 1440};
}

}  // namespace kivora
