#pragma once
// The rules the desktop alerts ask before showing a notification or playing
// its sound. The state fills them from the settings; deciding lives with the
// notifications subsystem. Everything here is pure: the current time comes in
// as an argument, so the rules can be tried at any instant.
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

// The user's on and off switches per kind of notification, by kind or
// category name; "all" switches everything.
using NotificationCatalogue = QHash<QString, bool>;

// The switches from the setting "notifications": every value that is not the
// boolean false counts as on; anything but a map gives no switches.
NotificationCatalogue notificationCatalogueFrom(const Json& setting);

// The category a notification type belongs to, or empty when it has none.
QString notificationCategory(const QString& type);

// Whether the user's switches let a notification of `type` through.
// `messageBound`: it belongs to a message or to a server channel, where a type
// without a category is refused.
bool notificationCatalogAllows(const NotificationCatalogue& catalogue, const QString& type, bool messageBound);

struct NotificationPolicy {
  // Server and channel scope records by id.
  QHash<QString, Json> scopes;
  // {"enabled", "tz", "start", "end"}; empty when none.
  Json quietHours = Json::object();
  bool goLive = true;
  // Until this time (ms since the epoch, the state's clock) every
  // notification and its sound is held back, except the kinds that always
  // pass; empty when not muted.
  std::optional<qint64> mutedUntilMs;

  // Whether a notification (or, with the type "sound", an event sound, or
  // with "call", a ringing call) may go out at `nowMs` (ms since the epoch).
  // `channel` and `guild` may be empty.
  bool allows(qint64 nowMs, const QString& channel, bool doNotDisturb, const QString& type, const QString& guild,
              bool mention = false, bool everyone = false) const;

  // True while quiet hours hold at `nowMs`.
  bool quiet(qint64 nowMs) const;
};

// What a toast's decision looks at.
struct NotificationFacts {
  QString type;
  QString channel;
  QString guild;
  bool doNotDisturb = false;
  bool mention = false;
  bool everyone = false;
  // It belongs to a message or to a server channel.
  bool messageBound = false;
};

// The whole decision before a toast: a channel the user muted here, then the
// catalogue, then the policy (with the type "mention" counting as a mention).
bool notificationPasses(const NotificationPolicy& policy, const NotificationCatalogue& catalogue,
                        const QSet<QString>& mutedChannels, qint64 nowMs, const NotificationFacts& facts);

// The minute of the day of a "HH:MM" text (hours times 60 plus minutes; the
// shape alone is checked, so "24:00" gives 1440), or empty for anything else.
std::optional<int> minuteOfDay(const QString& text);

}  // namespace kivora
