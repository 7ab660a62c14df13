// The state's side of the desktop window (focus), the presence status the
// tray's "dnd" sets, and the media release the orderly shutdown runs first.
#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {
// Carries window focus, shutdown and presence changes from the local state to the service. Focus
// changes go out over the gateway, while the exit and status paths use HTTP requests. The exit
// path swallows request failures, whereas setStatus lets them reach its caller and changes local
// settings only after the service has answered.
constexpr qint64 kLiveStaleOnFocusMs = 30'000;
}  // namespace

void KivoraState::setWindowFocus(bool active) {
  const bool previous = windowActive;
  windowActive = active;
  if (previous != active && !typingPeople.isEmpty()) typingSignal->step();
  if (active && !gatewayOnline) gateway->reconnectNow();
  if (active) detach(voice().refreshLiveNowIfStale(kLiveStaleOnFocusMs), "live refresh on focus");
  // Sent on each call, even when the flag did not change, but only for a signed-in user who is
  // neither restricted nor sanctioned.
  if (session().user() && !session().restricted() && !session().sanction())
    gateway->send(QStringLiteral("focus"), Json{{"active", active}});
}

QCoro::Task<void> KivoraState::notifyDesktopExit() {
  if (_disposed) co_return;
  const VoiceArea& media = voice();
  const QString callId = media.call() ? stringAt(*media.call(), "id") : QString();
  const bool inVoice = media.voiceChannel().has_value();
  Json body;
  if (media.heldMediaOwnership()) body = Json{{"media_ownership_id", media.heldMediaOwnership()->toStdString()}};
  // Both releases start at once; a failure of either is the service's to
  // clean up (it ends abandoned media by itself).
  auto release = [](HttpApi* api, QString path, Json payload) -> QCoro::Task<void> {
    // Because nothing escapes this coroutine, a failed call release cannot keep notifyDesktopExit
    // from awaiting the voice release.
    try {
      co_await api->request(QStringLiteral("POST"), path, std::move(payload));
    } catch (...) {
    }
  };
  std::optional<QCoro::Task<void>> leaveCall;
  std::optional<QCoro::Task<void>> leaveVoice;
  if (!callId.isEmpty()) {
    // An empty id, as when there is no call, skips this request, so the path always has an id in
    // the middle.
    const QStringList path = {QStringLiteral("calls"), callId, QStringLiteral("leave")};
    leaveCall.emplace(release(api.get(), apiPath(path), body));
  }
  if (inVoice) leaveVoice.emplace(release(api.get(), QStringLiteral("/voice/leave"), body));
  if (leaveCall) co_await std::move(*leaveCall);
  if (leaveVoice) co_await std::move(*leaveVoice);
}

QCoro::Task<void> KivoraState::setStatus(QString status, std::optional<qint64> durationSeconds) {
  QPointer<KivoraState> self(this);
  Json body = {{"status", status.toStdString()}, {"duration_seconds", nullptr}};
  if (durationSeconds) body["duration_seconds"] = *durationSeconds;
  QCoro::Task<Json> patch = api->request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/presence"), body);
  // A failed request throws here, leaving the local settings untouched.
  const Json reply = co_await std::move(patch);
  // The state may be gone by the time the reply arrives; self is tested first because _disposed is
  // itself a member.
  if (!self || _disposed) co_return;
  ++settingsRevision;
  settings["status"] = status.toStdString();
  settings["presence_status"] = status.toStdString();
  const Json& expires = field(reply, "presence_expires_at");
  settings["presence_expires_at"] = expires.is_string() ? expires : Json(nullptr);
  _restoreStatusDuration();
  // Set on every change, so any status other than "dnd" switches it off again.
  alerts->doNotDisturb = status == QLatin1String("dnd");
  notifyListeners();
}

}  // namespace kivora
