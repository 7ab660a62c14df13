// The settings this computer holds: the account's from the service merged
// with the device's own, the local copy kept between starts, the text size
// and the few values kept in memory only.
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// A JSON object stored as text under key; an empty object when it is missing
// or unreadable.
Json storedSettingsObject(Preferences* prefs, const QString& key) {
  if (!prefs) return Json::object();
  const Json parsed = parseJson(prefs->getString(key).value_or(QStringLiteral("{}")).toUtf8());
  return !parsed.is_discarded() && parsed.is_object() ? parsed : Json::object();
}

}  // namespace

void DesktopArea::setSettings(Json next) {
  settings_ = next.is_object() ? std::move(next) : Json::object();
  ++settingsRevision_;
  revision().step();
}

void DesktopArea::applyNotificationCatalog() {
  const std::optional<User>& user = root().session().user();
  const QString userId = user ? user->id() : QString();
  // The newest queued change of this account (tokens only grow); a change
  // queued by an account that has since signed out is no one's.
  std::optional<qint64> newest;
  for (auto it = _pendingNotificationCatalogs_.cbegin(); it != _pendingNotificationCatalogs_.cend(); ++it)
    if (it.value().first == userId && (!newest || it.key() > *newest)) newest = it.key();
  const Json catalogue =
      newest ? _pendingNotificationCatalogs_.value(*newest).second : object(field(settings_, "notifications"));
  root().alerts().catalogue = notificationCatalogueFrom(catalogue);
}

void DesktopArea::setFamilyLinkCode(std::optional<QString> code) {
  settings_["family_link_code"] = code ? Json(code->toStdString()) : Json();
  ++settingsRevision_;
  revision().step();
}

Json DesktopArea::setting(const QString& key) const { return field(settings_, key.toStdString()); }

void DesktopArea::restoreTextSize() {
  static const QStringList sizes = {QStringLiteral("small"), QStringLiteral("normal"), QStringLiteral("large"),
                                    QStringLiteral("system")};
  Preferences* prefs = root().preferences();
  const std::optional<QString> size = prefs ? prefs->getString(QStringLiteral("appearance.text-size")) : std::nullopt;
  textSize_ = size && sizes.contains(*size) ? *size : QStringLiteral("normal");
  revision().step();
}

void DesktopArea::restoreLocalSettings() {
  Preferences* prefs = root().preferences();
  if (!prefs) return;
  const std::optional<QString> local = prefs->getString(QStringLiteral("settings.local"));
  const Json decoded = parseJson(local.value_or(QStringLiteral("{}")).toUtf8());
  setSettings(!decoded.is_discarded() && decoded.is_object() ? decoded : Json::object());
  if (settings_.contains("pending_invite")) {
    settings_.erase("pending_invite");
    _writeLocalSettings();
  }
  settings_["close_to_tray"] = prefs->getBool(QStringLiteral("close-to-tray")).value_or(true);
}

void DesktopArea::receiveReadySettings(const Json& server) {
  _mergeSettingsFromServer(server);
  ++settingsRevision_;
  const Json presenceStatus = field(settings_, "presence_status");
  const Json status = field(settings_, "status");
  settings_["status"] = !presenceStatus.is_null() ? presenceStatus : (!status.is_null() ? status : Json("online"));
  _restoreStatusDuration();
  revision().step();
}

void DesktopArea::receiveAccountSettings(const Json& server, bool teen) {
  receiveReadySettings(server);
  const Json& activity = field(server, "activity_enabled");
  settings_["activity_enabled"] = activity.is_boolean() ? activity.get<bool>() : !teen;
}

void DesktopArea::restoreDeviceSettings(const QString& userId) {
  for (const QString& key : deviceOnlyKeys()) settings_.erase(key.toStdString());
  Preferences* prefs = root().preferences();
  if (prefs) {
    const Json device = storedSettingsObject(prefs, QStringLiteral("device-settings:") + userId);
    for (auto it = device.begin(); it != device.end(); ++it) settings_[it.key()] = it.value();
  }
  double gain = 1.0;
  if (prefs) {
    if (auto stored = prefs->getDouble(QStringLiteral("microphone-gain:") + userId);
        stored && std::isfinite(*stored) && *stored >= 0 && *stored <= 2)
      gain = *stored;
  }
  Json voiceSettings = object(field(settings_, "voice"));
  voiceSettings["microphone_gain"] = gain;
  settings_["voice"] = std::move(voiceSettings);
  revision().step();
}

void DesktopArea::receiveStanding(const Json& standing) {
  settings_["standing"] = standing;
  ++settingsRevision_;
  revision().step();
}

void DesktopArea::forgetMicrophoneGain() {
  Json voiceSettings = object(field(settings_, "voice"));
  voiceSettings["microphone_gain"] = 1.0;
  settings_["voice"] = std::move(voiceSettings);
  ++settingsRevision_;
  revision().step();
}

void DesktopArea::_mergeSettingsFromServer(const Json& server) {
  const std::optional<User>& user = root().session().user();
  const QString uid = user ? user->id() : QString();
  if (_learningOwner_ != uid) {
    settings_.erase("learning");
    _learningOwner_ = uid;
    learningSaveFailed_ = false;
    learningAdvanced_ = false;
  }
  const Json rememberedVoice = object(field(settings_, "voice"));
  Json rememberedDevice = Json::object();
  for (const QString& key : deviceOnlyKeys()) {
    const std::string k = key.toStdString();
    if (settings_.contains(k)) rememberedDevice[k] = settings_[k];
  }
  const Json incoming = object(server);
  for (auto it = incoming.begin(); it != incoming.end(); ++it) settings_[it.key()] = it.value();
  for (auto it = rememberedDevice.begin(); it != rememberedDevice.end(); ++it) settings_[it.key()] = it.value();
  Json mergedVoice = object(field(settings_, "voice"));
  for (const QString& key : deviceOnlyVoiceKeys()) {
    const std::string k = key.toStdString();
    if (rememberedVoice.contains(k)) mergedVoice[k] = rememberedVoice[k];
  }
  settings_["voice"] = std::move(mergedVoice);
  revision().step();
}

void DesktopArea::_writeLocalSettings() {
  Preferences* prefs = root().preferences();
  if (!prefs) return;
  // A family code links an account to a guardian: it stays in memory.
  Json local = settings_;
  local.erase("family_link_code");
  prefs->setString(QStringLiteral("settings.local"), QString::fromStdString(dumpJson(local)));
}

void DesktopArea::_restoreStatusDuration() {
  _statusTimer_.cancel();
  const Json& expires = field(settings_, "presence_expires_at");
  if (!expires.is_string()) return;
  QDateTime at = QDateTime::fromString(string(expires), Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(string(expires), Qt::ISODate);
  const std::optional<User>& user = root().session().user();
  if (!at.isValid() || !user) return;
  const QString userId = user->id();
  const qint64 left = std::max<qint64>(0, at.toMSecsSinceEpoch() - root().clock().nowMs());
  QPointer<DesktopArea> self(this);
  _statusTimer_.start(left, [self, userId] {
    if (!self || self->disposed()) return;
    const std::optional<User>& now = self->root().session().user();
    if (!now || now->id() != userId) return;
    // A refusal leaves the status as it was.
    detach(self->setStatus(QStringLiteral("online")), "status expiry");
  });
}

QString DesktopArea::themeMode() const {
  const Json& theme = field(settings_, "theme");
  if (isText(theme, "light")) return QStringLiteral("light");
  if (isText(theme, "system")) return QStringLiteral("system");
  return QStringLiteral("dark");
}

void DesktopArea::removePreferencesStartingWith(const QString& start) {
  Preferences* prefs = root().preferences();
  if (!prefs) return;
  const QStringList keys = prefs->keys();
  for (const QString& key : keys)
    if (key.startsWith(start)) prefs->remove(key);
}

}  // namespace kivora
