#pragma once
// The rules of the home page and its pulse sections that need no view: the
// greeting by hour, the relative date of a news entry, the heat of a trend,
// the arrangement by width, the voice rooms merged from the pulse and the
// local voice states, the friends seen recently, the servers with activity
// and the friends online.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

#include "model/home/home_pulse.h"
#include "model/json.h"
#include "model/records/guild.h"
#include "model/voice_state_list.h"

namespace kivora {

// "pulseGreetingMorning" from 5 to 11, "pulseGreetingAfternoon" from 12 to
// 17, "pulseGreetingEvening" otherwise.
QString pulseGreetingKey(int hour);

// The key and number of a news entry's age: ("", 0) without a time, else
// whole minutes (a future time counts as 0), hours or days.
QPair<QString, qint64> homeRelativeDate(const std::optional<QDateTime>& time, const QDateTime& now);

// Every "{name}" of `text` replaced by its value.
QString fillPlaceholders(QString text, const QList<QPair<QString, QString>>& values);

// A heat limited to 0.06..1, so the coolest entry still shows a sliver.
double pulseHeat(double value);
// The largest score of the trending servers and channels, at least 1.
double pulseTrendTop(const HomePulse& pulse);
// The key and number of a trending channel's activity line.
QPair<QString, qint64> pulseChannelActivity(const PulseChannel& channel);

// How the home page arranges its blocks for the width it is offered.
enum class HomeArrangement { row, twoColumns, stack };
struct HomeLayout {
  HomeArrangement arrangement = HomeArrangement::stack;
  // The right column's width in the row form; 0 otherwise.
  int sideWidth = 0;
  // The page's margin on every side.
  int margin = 16;
};
HomeLayout homeLayoutFor(int width);

// The voice rooms to show: the pulse's rooms by channel, each replaced by
// the local voice states of a channel of the user's servers that were
// loaded (an empty list removes the room; a local room without users keeps
// the pulse's), sorted by streaming, then count, highest first.
std::vector<PulseVoice> liveVoiceRooms(const HomePulse* pulse, const QList<Guild>& guilds,
                                       const QHash<QString, VoiceStateList>& voiceStates);

// The presence status of a user: "offline" without a presence or status.
QString pulsePresenceStatus(const QHash<QString, Json>& presences, const QString& userId);

// The pulse's friends seen recently who are not online now ("offline",
// "invisible" or an empty status, or no presence at all).
std::vector<const PulseSeen*> recentlyOnline(const HomePulse* pulse, const QHash<QString, Json>& presences);

// A server of the user with its counts.
struct PulseServerActivity {
  const Guild* guild = nullptr;
  qint64 mentions = 0;
  qint64 unread = 0;
};
// The servers with mentions or unread messages, by mentions, then unread.
std::vector<PulseServerActivity> pulseServersWithActivity(
    const QList<Guild>& guilds, const std::function<QPair<qint64, qint64>(const Guild&)>& unreadOf);

// The friends (relationship "type" "friend") whose status is neither
// "offline" nor "invisible", in the list's order.
std::vector<const Json*> pulseFriendsOnline(const std::vector<Json>& relationships,
                                            const QHash<QString, Json>& presences);

// The width of the stacked avatars of `shown` people with or without the
// extra-count pill.
double stackedAvatarsWidth(int shown, bool pill);

}  // namespace kivora
