// The user's notification preferences per server and per channel (level,
// mute, everyone-mentions, go-live), saved on the service and mirrored in the
// desktop alerts' policy and in this computer's preferences.
#include <QDateTime>
#include <QPointer>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Minutes of each timed mute; any other choice mutes until now, which is
// no mute at all.
int muteMinutes(const QString& muteFor) {
  if (muteFor == QLatin1String("15m")) return 15;
  if (muteFor == QLatin1String("1h")) return 60;
  if (muteFor == QLatin1String("8h")) return 480;
  if (muteFor == QLatin1String("24h")) return 1440;
  return 0;
}

}  // namespace

Json DesktopArea::scopeWithMute(Json record, const QString& muteFor, const QDateTime& now) {
  if (muteFor == QLatin1String("off")) {
    record["muted_until"] = nullptr;
    record["muted_forever"] = false;
  } else if (muteFor == QLatin1String("forever")) {
    record["muted_until"] = nullptr;
    record["muted_forever"] = true;
  } else {
    // A local date and time without zone, as the policy reads it.
    const QDateTime until = now.toLocalTime().addSecs(qint64(muteMinutes(muteFor)) * 60);
    record["muted_until"] = until.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    record["muted_forever"] = false;
  }
  return record;
}

// Nothing local changes unless the service took the change (and, for a
// channel's unmute, ended its mute).
QCoro::Task<void> DesktopArea::setNotificationScope(QString id, Json change, bool guildScope) {
  QPointer<DesktopArea> self(this);
  KivoraState& s = root();
  const Json body = object(change);
  // The preferences are the account's that asked: an answer that comes
  // after another sign-in keeps nothing here (the service has the change).
  const std::optional<User>& asking = s.session().user();
  const QString userId = asking ? asking->id() : QString();
  const std::optional<QString> family = s.session().sessionFamily();
  auto current = [&] {
    const std::optional<User>& now = s.session().user();
    return self && !disposed() && (now ? now->id() : QString()) == userId && s.session().sessionFamily() == family;
  };
  if (guildScope) {
    QCoro::Task<Json> patch =
        s.api().request(QStringLiteral("PATCH"),
                        apiPath({QStringLiteral("guilds"), id, QStringLiteral("notification-settings")}), body);
    co_await std::move(patch);
  } else {
    QCoro::Task<Json> patch =
        s.api().request(QStringLiteral("PATCH"),
                        apiPath({QStringLiteral("channels"), id, QStringLiteral("notification-settings")}), body);
    co_await std::move(patch);
  }
  if (!current()) co_return;

  const Json& muteFor = field(body, "mute_for");
  if (!guildScope && isText(muteFor, "off")) {
    try {
      QCoro::Task<Json> unmute =
          s.api().request(QStringLiteral("DELETE"), apiPath({QStringLiteral("channels"), id, QStringLiteral("mute")}));
      co_await std::move(unmute);
    } catch (const ApiError& e) {
      // The service had already forgotten the mute.
      if (!e.notFound()) throw;
    }
    if (!current()) co_return;
    s.alerts().mutedChannels.remove(id);
  }

  NotificationPolicy& policy = s.alerts().policy;
  Json record = object(policy.scopes.value(id));
  for (auto it = body.begin(); it != body.end(); ++it) record[it.key()] = it.value();
  if (!muteFor.is_null()) record = scopeWithMute(std::move(record), string(muteFor), s.clock().now());
  policy.scopes.insert(id, record);

  if (Preferences* prefs = s.preferences(); prefs && !userId.isEmpty()) {
    Json all = Json::object();
    for (auto it = policy.scopes.cbegin(); it != policy.scopes.cend(); ++it) all[it.key().toStdString()] = it.value();
    prefs->setString(QStringLiteral("notification-scopes:") + userId, QString::fromStdString(dumpJson(all)));
  }

  QCoro::Task<void> unread = s.messages().refreshUnreadSummary();
  co_await std::move(unread);
  if (!self || disposed()) co_return;
  s.notifyListeners();
}

}  // namespace kivora
