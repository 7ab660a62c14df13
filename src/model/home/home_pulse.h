#pragma once
// The pulse overview: what happens now on the platform and around the user,
// as the service composes it (broadcasts on air, active voice rooms, trends,
// today's events, friends seen, global counters). Read tolerantly: a missing
// or mistyped member takes its empty value. Also the two highlights the home
// hero mixes into its rotation, and the short count and coarse age texts the
// pulse sections share.
#include <QDateTime>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "model/home/home_feed.h"
#include "model/json.h"

namespace kivora {

// The pulse file's own readers (the map and row readers are the feed's).
struct PulseJson {
  // A JSON text as is, a number as its decimal text, else empty.
  static QString _text(const Json& value);
  // A finite number truncated toward zero; anything else 0.
  static qint64 _int(const Json& value);
  static double _double(const Json& value);
  // _text parsed as an ISO 8601 date-time, in local time.
  static std::optional<QDateTime> _date(const Json& value);
};

struct PulseStats {
  explicit PulseStats(const Json& map = Json::object());
  qint64 online = 0;
  qint64 activeGuilds24h = 0;
  double voiceHours24h = 0;
  qint64 livesNow = 0;
};

// The records are read from a reply the reader owns: a record that keeps its
// whole object (a person, a server) takes it over from the reply instead of
// copying it, so reading a large pulse costs little more than parsing it.
struct PulsePerson {
  PulsePerson() = default;
  explicit PulsePerson(Json&& value);
  QString id, username, displayName, avatarUrl;
  Json json;
};

struct PulseLive {
  explicit PulseLive(Json& map);
  QString id;
  PulsePerson user;
  QString title, game;
  qint64 viewers = 0;
  std::optional<QDateTime> startedAt;
  QString thumbnailUrl, url;
};

struct PulseVoice {
  explicit PulseVoice(Json& map);
  QString channelId, channelName, guildId, guildName, guildIconUrl;
  bool member = false;
  qint64 count = 0, streaming = 0, cameras = 0;
  std::vector<PulsePerson> users;
};

struct PulseRecentLive {
  explicit PulseRecentLive(Json& map);
  QString id;
  PulsePerson user;
  QString title;
  std::optional<QDateTime> endedAt;
  qint64 peakViewers = 0;
};

struct PulseSeen {
  explicit PulseSeen(Json& map);
  PulsePerson user;
  std::optional<QDateTime> lastSeenAt;
};

struct PulseGuild {
  explicit PulseGuild(Json& map);
  QString id, name, description, iconUrl, bannerUrl;
  bool official = false, member = false;
  qint64 members = 0, messages24h = 0, voiceMinutes24h = 0, joins7d = 0;
  double score = 0;
  Json json;
};

struct PulseChannel {
  explicit PulseChannel(const Json& map);
  QString channelId, channelName, type, guildId, guildName, guildIconUrl;
  bool member = false;
  qint64 messages24h = 0, messages7d = 0;
  double score = 0;
};

struct PulseEvent {
  explicit PulseEvent(const Json& map);
  QString id, guildId, guildName, guildIconUrl, channelId, kind, name, description, productKey, imageUrl, url;
  bool member = false, live = false;
  std::optional<QDateTime> startsAt, endsAt;
};

class HomePulse {
 public:
  static HomePulse fromJson(Json value);

  std::optional<QDateTime> refreshedAt;
  // Seconds the pulse stays fresh, 15..300.
  qint64 ttl = 15;
  PulseStats stats;
  std::vector<PulseLive> live;
  std::vector<PulseVoice> voice;
  std::vector<PulseRecentLive> recentLives;
  std::vector<PulseSeen> recentFriends;
  std::vector<PulseGuild> trendingGuilds;
  std::vector<PulseChannel> trendingChannels;
  std::vector<PulseEvent> eventsToday;
  std::vector<PulseEvent> gameEvents;

 private:
  explicit HomePulse(Json& map);
};

using HomeTexts = std::function<QString(const QString&)>;

// At most two hero items of kind "local": the first broadcast on air (else
// the first voice room with someone streaming), then the first game event.
std::vector<HomeItem> pulseHeroItems(const HomePulse* pulse, const HomeTexts& t);
// The feed's first item, the pulse's first, then the rest of each; at most 8.
std::vector<HomeItem> mixHomeHero(std::vector<HomeItem> feedItems, std::vector<HomeItem> pulseItems);

// Short counts: 999, 1.0k, 10k, 1.2M; always with "." as the separator.
QString compactCount(qint64 value);
QString compactCount(double value);

// The coarse age of a time as a text key and its number: ("", 0) for none,
// ("pulseJustNow", 0), ("homeMinutesAgo", m in steps of 5), ("homeHoursAgo",
// h), ("homeDaysAgo", d).
QPair<QString, qint64> coarseAgo(const std::optional<QDateTime>& time, const QDateTime& now);

}  // namespace kivora
