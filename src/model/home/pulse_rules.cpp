/*
 * Works out what the home page shows without touching a view: greeting and age keys, layout
 * numbers, and lists of rooms, servers and people. No state is kept between calls. liveVoiceRooms
 * lays local voice states over the pulse's rooms, building each local room as JSON so that
 * PulseVoice reads both kinds alike. recentlyOnline and pulseFriendsOnline both judge people by
 * pulsePresenceStatus. The lists of people and servers hold pointers into the arguments, valid
 * only while those live unchanged.
 */
#include "model/home/pulse_rules.h"

#include <algorithm>

namespace kivora {

QString pulseGreetingKey(int hour) {
  if (hour >= 5 && hour <= 11) return QStringLiteral("pulseGreetingMorning");
  if (hour >= 12 && hour <= 17) return QStringLiteral("pulseGreetingAfternoon");
  return QStringLiteral("pulseGreetingEvening");
}

QPair<QString, qint64> homeRelativeDate(const std::optional<QDateTime>& time, const QDateTime& now) {
  if (!time || !time->isValid()) return {QString(), 0};
  const qint64 micros = (now.toMSecsSinceEpoch() - time->toMSecsSinceEpoch()) * 1000;
  // A future time is raised to 0 minutes, and the upper limit of 10000000 minutes stops the age at
  // 6944 days.
  const qint64 m = std::clamp<qint64>(micros / 60'000'000, 0, 10'000'000);
  if (m < 60) return {QStringLiteral("homeMinutesAgo"), m};
  if (m < 1440) return {QStringLiteral("homeHoursAgo"), m / 60};
  return {QStringLiteral("homeDaysAgo"), m / 1440};
}

QString fillPlaceholders(QString text, const QList<QPair<QString, QString>>& values) {
  // Pairs are applied in list order to the same text, so a value inserted early is searched again
  // for the names that follow.
  for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
  return text;
}

double pulseHeat(double value) {
  // The comparison is negated because NaN fails it; a plain value < 0.06 would let NaN through to
  // std::min.
  if (!(value >= 0.06)) return 0.06;  // also NaN
  return std::min(value, 1.0);
}

double pulseTrendTop(const HomePulse& pulse) {
  // Starting at 1 keeps the result positive when both lists are empty or their scores are all
  // below 1.
  double top = 1.0;
  for (const PulseGuild& g : pulse.trendingGuilds) top = std::max(top, g.score);
  for (const PulseChannel& c : pulse.trendingChannels) top = std::max(top, c.score);
  return top;
}

QPair<QString, qint64> pulseChannelActivity(const PulseChannel& channel) {
  // The week is used only when today is 0 and the week has at least 1; with both at 0 the line
  // still says today, with 0.
  if (channel.messages24h != 0 || channel.messages7d < 1)
    return {QStringLiteral("pulseMessagesToday"), channel.messages24h};
  return {QStringLiteral("pulseMessagesWeek"), channel.messages7d};
}

HomeLayout homeLayoutFor(int width) {
  HomeLayout layout;
  // Width 749 gives a stack with margin 16, 750 two columns with margin 24, 1100 a row with a side
  // column of 340, and 1400 a row with 400.
  layout.margin = width >= 750 ? 24 : 16;
  if (width >= 1100) {
    layout.arrangement = HomeArrangement::row;
    layout.sideWidth = width >= 1400 ? 400 : 340;
  } else if (width >= 750) {
    layout.arrangement = HomeArrangement::twoColumns;
  }
  return layout;
}

namespace {

bool voiceType(const Json& channel) {
  const Json& type = field(channel, "type");
  return isText(type, "voice") || isText(type, "stage");
}

// A room made from a loaded channel's participants, as the pulse would send
// it.
Json localRoom(const Guild& guild, const Json& channel, const VoiceStateList& people) {
  qint64 streaming = 0, cameras = 0;
  Json users = Json::array();
  int taken = 0;
  for (const Json& state : people) {
    if (isTrue(state, "screen") || (state.is_object() && state.contains("golive") && !state["golive"].is_null()))
      ++streaming;
    if (isTrue(state, "video")) ++cameras;
    // The limit counts people looked at, not users kept, so fewer than five appear when one of the
    // first five lacks a user object. With seven people, count is still 7, and streaming and
    // cameras cover them all.
    if (taken < 5) {
      const Json& user = field(state, "user");
      ++taken;
      if (user.is_object()) users.push_back(user);
    }
  }
  const Json& guildJson = guild.json();
  const Json& icon = field(guildJson, "icon_url");
  return Json{{"channel_id", field(channel, "id")},
              {"channel_name", field(channel, "name")},
              {"guild_id", field(guildJson, "id")},
              {"guild_name", field(guildJson, "name")},
              {"guild_icon_url", icon.is_string() ? icon : Json("")},
              {"member", true},
              {"count", qint64(people.size())},
              {"streaming", streaming},
              {"cameras", cameras},
              {"users", std::move(users)}};
}

}  // namespace

std::vector<PulseVoice> liveVoiceRooms(const HomePulse* pulse, const QList<Guild>& guilds,
                                       const QHash<QString, VoiceStateList>& voiceStates) {
  // Rooms by channel id in first-seen order; a later room of a channel
  // replaces the earlier one in its place.
  std::vector<std::optional<PulseVoice>> rooms;
  QHash<QString, size_t> at;
  auto put = [&](PulseVoice room) {
    auto found = at.constFind(room.channelId);
    if (found != at.constEnd()) {
      rooms[*found] = std::move(room);
      return;
    }
    at.insert(room.channelId, rooms.size());
    rooms.push_back(std::move(room));
  };
  if (pulse)
    for (const PulseVoice& room : pulse->voice) put(room);
  if (!voiceStates.isEmpty()) {
    for (const Guild& guild : guilds) {
      const Json& channels = field(guild.json(), "channels");
      if (!channels.is_array()) continue;
      for (const Json& channel : channels) {
        if (!channel.is_object() || !voiceType(channel)) continue;
        const QString channelId = string(field(channel, "id"));
        auto states = voiceStates.constFind(channelId);
        // No entry means nothing is known locally and the pulse's room stays, whereas an empty
        // entry removes it.
        if (states == voiceStates.constEnd()) continue;
        auto existing = at.constFind(channelId);
        if (states->empty()) {
          // The slot is emptied, not erased, because the index holds positions in rooms and
          // erasing would shift the later ones.
          if (existing != at.constEnd()) rooms[*existing].reset();
          continue;
        }
        // Kept in a named variable because PulseVoice takes a mutable object and moves the users
        // out of it.
        Json made = localRoom(guild, channel, *states);
        PulseVoice local(made);
        // A local room that knows none of its people keeps the pulse's.
        if (local.users.empty() && existing != at.constEnd() && rooms[*existing]) continue;
        put(std::move(local));
      }
    }
  }
  std::vector<PulseVoice> out;
  out.reserve(rooms.size());
  for (std::optional<PulseVoice>& room : rooms)
    if (room) out.push_back(std::move(*room));
  // A room with 1 streaming of 3 people comes before one with 0 of 20. The sort is stable, so
  // equal rooms keep their first-seen order.
  std::stable_sort(out.begin(), out.end(), [](const PulseVoice& a, const PulseVoice& b) {
    if (a.streaming != b.streaming) return a.streaming > b.streaming;
    return a.count > b.count;
  });
  return out;
}

QString pulsePresenceStatus(const QHash<QString, Json>& presences, const QString& userId) {
  auto found = presences.constFind(userId);
  if (found == presences.constEnd()) return QStringLiteral("offline");
  const Json& status = field(*found, "status");
  if (!status.is_string()) return QStringLiteral("offline");
  // An empty status text is passed on as it is, not turned into "offline"; recentlyOnline tests
  // for it itself.
  return string(status);
}

std::vector<const PulseSeen*> recentlyOnline(const HomePulse* pulse, const QHash<QString, Json>& presences) {
  std::vector<const PulseSeen*> out;
  if (!pulse) return out;
  for (const PulseSeen& seen : pulse->recentFriends) {
    const QString status = pulsePresenceStatus(presences, seen.user.id);
    if (status == QLatin1String("offline") || status == QLatin1String("invisible") || status.isEmpty())
      out.push_back(&seen);
  }
  return out;
}

std::vector<PulseServerActivity> pulseServersWithActivity(
    const QList<Guild>& guilds, const std::function<QPair<qint64, qint64>(const Guild&)>& unreadOf) {
  std::vector<PulseServerActivity> out;
  for (const Guild& guild : guilds) {
    // The callback must be set and gives mentions first, then unread. In the sort below, 1 mention
    // with nothing unread ranks above 50 unread without a mention.
    const auto [mentions, unread] = unreadOf(guild);
    if (mentions > 0 || unread > 0) out.push_back({&guild, mentions, unread});
  }
  std::stable_sort(out.begin(), out.end(), [](const PulseServerActivity& a, const PulseServerActivity& b) {
    if (a.mentions != b.mentions) return a.mentions > b.mentions;
    return a.unread > b.unread;
  });
  return out;
}

std::vector<const Json*> pulseFriendsOnline(const std::vector<Json>& relationships,
                                            const QHash<QString, Json>& presences) {
  std::vector<const Json*> out;
  for (const Json& entry : relationships) {
    if (!isText(field(entry, "type"), "friend")) continue;
    const QString status = pulsePresenceStatus(presences, string(field(field(entry, "user"), "id")));
    if (status != QLatin1String("offline") && status != QLatin1String("invisible")) out.push_back(&entry);
  }
  return out;
}

double stackedAvatarsWidth(int shown, bool pill) {
  if (shown <= 0) return pill ? 4 + 25.2 : 4;
  // The first avatar counts its full 28 and each further one 28 * 0.62 = 17.36, so three give
  // 34.72 + 28 + 4 = 66.72, or 91.92 with the pill.
  const double width = (shown - 1) * 28 * 0.62 + 28 + 4;
  return pill ? width + 25.2 : width;
}

}  // namespace kivora
