/*
 * Decides which settings stay on this computer and carries the area through a change of account
 * and through its end. forgetAccount copies the appearance keys and the device-only voice keys out
 * of the current settings, replaces the settings with that copy and then clears the account's
 * status timer, learning state, toasts and badge. The small setters change their value first and
 * step the area's revision last, so a listener that runs on the step reads the new value.
 */
#include "state/desktop/desktop_area.h"

#include "data/http_api.h"
#include "services/desktop/desktop_tray_sync.h"
#include "services/push/mobile_push.h"
#include "state/kivora_state.h"

namespace kivora {

// forgetAccount does not read this list, so a key found only here, such as "soundboard", leaves
// the settings in memory at sign-out.
const QStringList& DesktopArea::deviceOnlyKeys() {
  static const QStringList keys = {QStringLiteral("call_video_only"),     QStringLiteral("call_show_self_camera"),
                                   QStringLiteral("camera_skip_preview"), QStringLiteral("linkPreviews"),
                                   QStringLiteral("soundboard"),          QStringLiteral("call_overlay"),
                                   QStringLiteral("games_scan"),          QStringLiteral("microphone_sounds"),
                                   QStringLiteral("manual_games"),        QStringLiteral("voice_sounds"),
                                   QStringLiteral("device_sounds")};
  return keys;
}

const QStringList& DesktopArea::deviceOnlyVoiceKeys() {
  static const QStringList keys = {QStringLiteral("video_device"),      QStringLiteral("app_volume"),
                                   QStringLiteral("auto_gain_control"), QStringLiteral("microphone_gain"),
                                   QStringLiteral("stream_data_saver"), QStringLiteral("duck_mode"),
                                   QStringLiteral("duck_others"),       QStringLiteral("duck_amount"),
                                   QStringLiteral("duck_when_i_speak"), QStringLiteral("duck_when_others_speak")};
  return keys;
}

const QStringList& DesktopArea::appearanceKeys() {
  static const QStringList keys = {QStringLiteral("theme"), QStringLiteral("high_contrast"), QStringLiteral("compact"),
                                   QStringLiteral("reduce_motion"), QStringLiteral("close_to_tray")};
  return keys;
}

DesktopArea::DesktopArea(KivoraState& root, std::optional<MethodChannel> desktopChannel,
                         std::function<QCoro::Task<bool>(QString url)> openUrl)
    : StateArea(root),
      windowVisible_(new ValueSignal<bool>(true, this)),
      desktopChannel_(std::move(desktopChannel)),
      openUrl_(std::move(openUrl)) {
  _offlineTimer_.setClock(root.clock());
  _statusTimer_.setClock(root.clock());
}

// Defined here because the header only forward-declares DesktopTraySync and MobilePush, and a
// unique_ptr needs the complete type to delete its object.
DesktopArea::~DesktopArea() = default;

bool DesktopArea::disposed() const { return root().disposed(); }

void DesktopArea::forgetAccount() {
  // Starts empty, so a key that no list names is dropped: "theme", "status" and a "voice" of
  // "app_volume" and "other" leave "theme" and a "voice" of "app_volume".
  Json kept = Json::object();
  for (const QString& key : appearanceKeys()) {
    const std::string k = key.toStdString();
    if (settings_.contains(k)) kept[k] = settings_.at(k);
  }
  // This may refer into settings_, so the settings are replaced only after the last read from it.
  const Json& voice = field(settings_, "voice");
  if (voice.is_object()) {
    Json keptVoice = Json::object();
    for (const QString& key : deviceOnlyVoiceKeys()) {
      const std::string k = key.toStdString();
      if (voice.contains(k)) keptVoice[k] = voice.at(k);
    }
    kept["voice"] = std::move(keptVoice);
  }
  // Everything else came from the account (or its server object) and must
  // not reach the next account that signs in here.
  setSettings(std::move(kept));
  _statusTimer_.cancel();
  _learningOwner_.reset();
  learningSaveFailed_ = false;
  learningAdvanced_ = false;
  breakReminder_.reset();
  _deliveredKeys_.clear();
  _deliveredOrder_.clear();
  // The next account's first badge goes out whatever the last one showed.
  _badgeSent_.reset();
  revision().step();
}

void DesktopArea::dispose() {
  // There is no tray sync to close when none was made before the end.
  if (_desktopTray_) _desktopTray_->close();
  _offlineTimer_.cancel();
  _statusTimer_.cancel();
  // The signal stays alive as a child (screens may still hold it) but stops
  // notifying.
  windowVisible_->blockSignals(true);
}

void DesktopArea::invalidate() {
  // Also outdates the tray's inputs, which remember the settings revision they were read at.
  ++settingsRevision_;
  revision().step();
}

void DesktopArea::setWindowVisible(bool visible) {
  windowVisible_->set(visible);
  revision().step();
}

MobilePush& DesktopArea::mobilePush() {
  if (!_mobilePush_) _mobilePush_ = std::make_unique<MobilePush>(&root().api());
  return *_mobilePush_;
}

}  // namespace kivora
