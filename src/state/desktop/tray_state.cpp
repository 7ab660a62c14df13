// The tray icon's menu texts, tip and call state, as the runner shows them.
#include <QPointer>

#include "engine/encodable_json.h"
#include "model/async/detach.h"
#include "services/desktop/desktop_tray_sync.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// Turns voice, settings and language state into one JSON value for the tray and sends it only when
// something shown has changed. syncDesktopTray compares the stored inputs with the live state; on
// a difference it stores a new snapshot, builds the texts and starts the send. trayState,
// _currentTrayInputs and _trayInputsCurrent must read the same sources, so a value added to the
// texts belongs in all three.
const QString kSeparator = QStringLiteral(" \u00B7 ");

QCoro::Task<void> sendTrayState(MethodChannel channel, Json state) {
  QCoro::Task<EncodableValue> configured = channel.invokeMethod(QStringLiteral("configureTray"), toEncodable(state));
  co_await std::move(configured);
}

}  // namespace

Json DesktopArea::trayState() const {
  const KivoraState& s = root();
  const VoiceArea& voice = s.voice();
  const bool inCall = voice.call().has_value() || voice.voiceChannel().has_value();
  QString description = QStringLiteral("Kivora");
  if (inCall) {
    // With both a call and a voice channel present, the channel's name wins; the generic call text
    // is used only without a channel.
    const QString where = voice.voiceChannel() ? voice.voiceChannel()->name() : s.t(QStringLiteral("voiceCall"));
    description = s.t(QStringLiteral("voiceConnected")) + kSeparator + where;
  }
  const Json& statusSetting = field(settings_, "status");
  const QString status = statusSetting.is_string() ? string(statusSetting) : QStringLiteral("online");
  // In a direct call the microphone is the call's own.
  const bool muted = voice.call() ? voice.callEngine().microphoneMuted() : voice.selfMute();
  // The labels travel without keys, so only their position tells them apart. The two toggles name
  // the opposite of the current state: with muted true, the third entry is the "unmute" text.
  const QStringList labels = {
      s.t(QStringLiteral("open")),
      s.t(QStringLiteral("status")) + kSeparator + s.t(status),
      s.t(muted ? QStringLiteral("unmute") : QStringLiteral("mute")),
      s.t(voice.selfDeaf() ? QStringLiteral("undeafen") : QStringLiteral("deafen")),
      s.t(QStringLiteral("leaveCall")),
      s.t(QStringLiteral("logoutApp")),
  };
  Json texts = Json::array();
  for (const QString& label : labels) texts.push_back(label.toStdString());
  return Json{{"inCall", inCall}, {"description", description.toStdString()}, {"labels", std::move(texts)}};
}

DesktopArea::TrayInputs DesktopArea::_currentTrayInputs() const {
  const VoiceArea& voice = root().voice();
  TrayInputs inputs;
  inputs.directCall = voice.call().has_value();
  inputs.inVoice = voice.voiceChannel().has_value();
  if (inputs.inVoice) inputs.voiceChannelName = field(voice.voiceChannel()->json(), "name");
  inputs.muted = inputs.directCall ? voice.callEngine().microphoneMuted() : voice.selfMute();
  inputs.deafened = voice.selfDeaf();
  inputs.status = field(settings_, "status");
  inputs.settingsRevision = settingsRevision_;
  inputs.languageRevision = root().languageRevision();
  return inputs;
}

// Compares piece by piece with the live state instead of building a full snapshot. Having no
// snapshot, as on the first run or after a failed send, counts as out of date.
bool DesktopArea::_trayInputsCurrent() {
  if (!_trayInputs_) return false;
  TrayInputs& inputs = *_trayInputs_;
  const VoiceArea& voice = root().voice();
  const bool directCall = voice.call().has_value();
  const std::optional<Channel>& voiceChannel = voice.voiceChannel();
  if (inputs.directCall != directCall || inputs.inVoice != voiceChannel.has_value()) return false;
  if (voiceChannel && field(voiceChannel->json(), "name") != inputs.voiceChannelName) return false;
  const bool muted = directCall ? voice.callEngine().microphoneMuted() : voice.selfMute();
  if (inputs.muted != muted || inputs.deafened != voice.selfDeaf() ||
      inputs.languageRevision != root().languageRevision())
    return false;
  if (inputs.settingsRevision == settingsRevision_) return true;
  // The settings moved; the tray shows only their status.
  if (field(settings_, "status") != inputs.status) return false;
  // Adopts the newer revision so the next call stops at the revision check. With 4 stored, 5
  // current and the status unchanged, 5 is stored and nothing is sent.
  inputs.settingsRevision = settingsRevision_;
  return true;
}

void DesktopArea::syncDesktopTray() {
  // Start-up configures the tray itself; from then on every notification
  // keeps it in step.
  if (!root().initialized() || disposed() || !desktopChannel_) return;
  if (_trayInputsCurrent()) return;
  if (!_desktopTray_) {
    const MethodChannel channel = *desktopChannel_;
    _desktopTray_ = std::make_unique<DesktopTraySync>(
        [channel](Json state) { return sendTrayState(channel, std::move(state)); }, root().clock());
  }
  // Stored before the send starts: a QCoro task runs at once up to its first suspension, so a send
  // failing there clears the snapshot, and storing it afterwards would hide that failure.
  _trayInputs_ = _currentTrayInputs();
  detach(_sendTrayState(trayState()), "tray state");
}

QCoro::Task<void> DesktopArea::_sendTrayState(Json state) {
  QPointer<DesktopArea> self(this);
  try {
    QCoro::Task<void> updating = _desktopTray_->update(std::move(state));
    co_await std::move(updating);
  } catch (...) {
    // The area may be destroyed while the send is suspended, so the member is reached only through
    // the guarded pointer.
    if (self) _trayInputs_.reset();
    throw;
  }
}

}  // namespace kivora
