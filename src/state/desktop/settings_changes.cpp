// Changes of the settings: applied at once, saved on the service one after
// the other in call order, put back exactly when the service refuses them,
// and the settings another device changed; both keep the services that
// follow the settings in step.
#include <QPointer>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "services/media/noise_suppression_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// The switches of the account; every other event sound is this computer's.
const QStringList& accountSounds() {
  static const QStringList names = {QStringLiteral("join"),    QStringLiteral("leave"), QStringLiteral("message"),
                                    QStringLiteral("mention"), QStringLiteral("call"),  QStringLiteral("disconnect")};
  return names;
}

// Maps by keys, lists in order, everything else by value.
bool sameJson(const Json& a, const Json& b) { return a == b; }

// One change of the chain; nothing once the state is gone.
QCoro::Task<void> runSettingsChange(QPointer<DesktopArea> self, Json change) {
  if (!self) co_return;
  QCoro::Task<void> running = self->_updateSettings(std::move(change));
  co_await std::move(running);
}

QString settingsUserId(const KivoraState& s) {
  const std::optional<User>& user = s.session().user();
  return user ? user->id() : QString();
}

}  // namespace

QCoro::Task<void> DesktopArea::updateSettings(Json change) {
  QPointer<DesktopArea> self(this);
  const Json copy = object(change);
  std::optional<qint64> token;
  if (field(copy, "notifications").is_object()) {
    token = ++_catalogTokens_;
    _pendingNotificationCatalogs_.insert(*token, {settingsUserId(root()), field(copy, "notifications")});
    applyNotificationCatalog();
  }
  std::function<QCoro::Task<void>()> step = [self, copy] { return runSettingsChange(self, copy); };
  std::exception_ptr failure;
  try {
    QCoro::Task<void> queued = _settingsWrite_.run(std::move(step));
    co_await std::move(queued);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && token) {
    _pendingNotificationCatalogs_.remove(*token);
    applyNotificationCatalog();
  }
  if (failure) std::rethrow_exception(failure);
}

bool DesktopArea::settingsChangesPending() const { return _settingsWrite_.busy() || _settingsWrite_.queued() > 0; }

QCoro::Task<void> DesktopArea::_updateSettings(Json change) {
  QPointer<DesktopArea> self(this);
  KivoraState& s = root();
  if (s.session().teen()) {
    if (isText(field(change, "dm_policy"), "everyone")) change["dm_policy"] = "friends";
    if (isText(field(change, "sensitive_filter"), "off")) change["sensitive_filter"] = "blur_all";
  }
  if (field(change, "sounds").is_object()) {
    Json account = Json::object();
    Json device = object(field(settings_, "device_sounds"));
    const Json sounds = change["sounds"];
    for (auto it = sounds.begin(); it != sounds.end(); ++it) {
      if (!it.value().is_boolean()) continue;
      if (accountSounds().contains(QString::fromStdString(it.key())))
        account[it.key()] = it.value();
      else
        device[it.key()] = it.value();
    }
    change["sounds"] = std::move(account);
    change["device_sounds"] = std::move(device);
  }

  const QString userId = settingsUserId(s);
  const std::optional<QString> family = s.session().sessionFamily();
  const bool learning = change.contains("learning");
  Json previous = Json::object();
  for (auto it = change.begin(); it != change.end(); ++it)
    if (settings_.contains(it.key())) previous[it.key()] = settings_[it.key()];

  Json body = change;
  for (const QString& key : deviceOnlyKeys()) body.erase(key.toStdString());
  if (field(body, "voice").is_object()) {
    Json sent = body["voice"];
    Json held = object(field(settings_, "voice"));
    for (const QString& key : deviceOnlyVoiceKeys()) {
      sent.erase(key.toStdString());
      held.erase(key.toStdString());
    }
    if (sameJson(sent, held))
      body.erase("voice");
    else
      body["voice"] = std::move(sent);
  }

  for (auto it = change.begin(); it != change.end(); ++it) settings_[it.key()] = it.value();
  ++settingsRevision_;
  applyNotificationCatalog();
  s.voice()._applySavedSounds();
  revision().step();
  s.notifyListeners();

  if (!body.empty()) {
    std::exception_ptr failure;
    try {
      QCoro::Task<Json> patch = s.api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/settings"), body);
      co_await std::move(patch);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (self && !s.disposed() && settingsUserId(s) == userId && (!learning || s.session().sessionFamily() == family)) {
        for (auto it = change.begin(); it != change.end(); ++it) {
          // A key another device changed meanwhile keeps that device's value.
          if (settings_.contains(it.key()) && settings_[it.key()] != it.value()) continue;
          if (previous.contains(it.key()))
            settings_[it.key()] = previous[it.key()];
          else
            settings_.erase(it.key());
        }
        ++settingsRevision_;
        s.voice()._applySavedSounds();
        revision().step();
        s.notifyListeners();
      }
      std::rethrow_exception(failure);
    }
  }
  if (!self || s.disposed() || settingsUserId(s) != userId) co_return;
  if (learning && s.session().sessionFamily() != family) co_return;

  Preferences* prefs = s.preferences();
  bool deviceKey = false;
  for (const QString& key : deviceOnlyKeys())
    if (change.contains(key.toStdString())) deviceKey = true;
  if (deviceKey && prefs && !userId.isEmpty()) {
    Json device = Json::object();
    for (const QString& key : deviceOnlyKeys())
      if (settings_.contains(key.toStdString())) device[key.toStdString()] = settings_[key.toStdString()];
    prefs->setString(QStringLiteral("device-settings:") + userId, QString::fromStdString(dumpJson(device)));
  }
  _writeLocalSettings();
  _configureAlertsFromSettings(true);

  if (change.contains("voice")) {
    const Json& sensitivity = field(field(settings_, "voice"), "sensitivity");
    s.voice().noiseSuppression().setSensitivity(sensitivity.is_number() ? sensitivity.get<double>() : -50.0);
    try {
      QCoro::Task<void> configuring = s.voice().reconfigureRunningEngine();
      co_await std::move(configuring);
    } catch (...) {
      // Only a running call or voice channel makes this change fail.
      if (self && (s.voice().call() || s.voice().voiceChannel())) throw;
    }
    if (!self || s.disposed()) co_return;
    s.voice()._configureDucking();
  }
  if (change.contains("voice") || change.contains("keybinds")) s.voice()._configurePtt();
  if (change.contains("activity_enabled") || change.contains("games_scan")) {
    QCoro::Task<void> scanning = _applyActivitySetting();
    co_await std::move(scanning);
    if (!self || s.disposed()) co_return;
  }
  if (isFalse(change, "games_scan")) s.voice().stopGameScan();
  s.notifyListeners();
}

void DesktopArea::_configureAlertsFromSettings(bool withMicrophoneSounds) {
  KivoraState& s = root();
  DesktopAlerts& alerts = s.alerts();
  applyNotificationCatalog();
  alerts.policy.goLive = !isFalse(settings_, "notify_golive");
  alerts.policy.quietHours = object(field(settings_, "quiet_hours"));
  alerts.streamerMode = streamer();
  if (withMicrophoneSounds) s.voice()._configureAlertAudio();
  alerts.doNotDisturb = isText(field(settings_, "status"), "dnd");
  if (withMicrophoneSounds) alerts.microphoneSounds = !isFalse(settings_, "microphone_sounds");
}

QCoro::Task<void> DesktopArea::_applyActivitySetting() {
  KivoraState& s = root();
  if (!s.voice().activityService()) co_return;
  const bool on = isTrue(settings_, "activity_enabled") && isTrue(settings_, "games_scan") &&
                  !s.session().guardianLocked() && !s.session().teen();
  QCoro::Task<void> scanning = s.voice().setActivityScanning(on);
  co_await std::move(scanning);
}

QCoro::Task<void> DesktopArea::receiveSettings(Json payload) {
  QPointer<DesktopArea> self(this);
  KivoraState& s = root();
  const Json& nested = field(payload, "settings");
  const Json server = nested.is_object() ? nested : object(payload);
  const QString userId = settingsUserId(s);
  _mergeSettingsFromServer(server);
  ++settingsRevision_;
  const Json presenceStatus = field(settings_, "presence_status");
  const Json status = field(settings_, "status");
  settings_["status"] = !presenceStatus.is_null() ? presenceStatus : (!status.is_null() ? status : Json("online"));
  _restoreStatusDuration();
  _configureAlertsFromSettings(false);
  s.voice()._applySavedSounds();
  revision().step();
  s.notifyListeners();
  _writeLocalSettings();
  if (s.disposed() || userId.isEmpty() || settingsUserId(s) != userId) co_return;
  const Json& sensitivity = field(field(settings_, "voice"), "sensitivity");
  s.voice().noiseSuppression().setSensitivity(sensitivity.is_number() ? sensitivity.get<double>() : -50.0);
  QCoro::Task<void> configuring = s.voice().reconfigureRunningEngine();
  co_await std::move(configuring);
  if (!self || s.disposed()) co_return;
  s.voice()._configurePtt();
  QCoro::Task<void> scanning = _applyActivitySetting();
  co_await std::move(scanning);
}

}  // namespace kivora
