// The desktop window's focus and its close, the presence status the tray's
// "dnd" sets, and the media release the orderly shutdown runs first.
#include <cmath>
#include <stdexcept>
#include <string>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/community/community_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {
constexpr qint64 kLiveStaleOnFocusMs = 30'000;
}  // namespace

// Only a real change steps the signals. A repeated call with true still asks for a reconnection
// while offline, checks the live data and sends "focus" again.
void DesktopArea::setWindowFocus(bool active) {
  KivoraState& s = root();
  const bool previous = windowActive_;
  windowActive_ = active;
  if (previous != active) revision().step();
  if (previous != active && !s.community().typingPeople().isEmpty()) s.typingSignal()->step();
  if (active && !gatewayOnline_) s.gateway().reconnectNow();
  // Detached, so the focus change does not wait for the refresh.
  if (active) detach(s.voice().refreshLiveNowIfStale(kLiveStaleOnFocusMs), "live refresh on focus");
  if (s.session().user() && !s.session().restricted() && !s.session().sanction())
    s.gateway().send(QStringLiteral("focus"), Json{{"active", active}});
}

void DesktopArea::quitOnClose() {
  // Written straight into settings_, so no save is queued. forgetAccount keeps this key, so the
  // choice also outlives a sign-out.
  settings_["close_to_tray"] = false;
  revision().step();
}

QCoro::Task<void> DesktopArea::notifyDesktopExit() {
  if (disposed()) co_return;
  HttpApi* api = &root().api();
  const VoiceArea& media = root().voice();
  const QString callId = media.call() ? stringAt(*media.call(), "id") : QString();
  const bool inVoice = media.voiceChannel().has_value();
  Json body;
  if (media.heldMediaOwnership()) body = Json{{"media_ownership_id", media.heldMediaOwnership()->toStdString()}};
  // Both releases start at once; a failure of either is the service's to
  // clean up (it ends abandoned media by itself).
  auto release = [](HttpApi* api, QString path, Json payload) -> QCoro::Task<void> {
    // Nothing escapes from here, so a failed call release cannot keep the voice release below from
    // being awaited.
    try {
      co_await api->request(QStringLiteral("POST"), path, std::move(payload));
    } catch (...) {
    }
  };
  std::optional<QCoro::Task<void>> leaveCall;
  std::optional<QCoro::Task<void>> leaveVoice;
  if (!callId.isEmpty()) {
    const QStringList path = {QStringLiteral("calls"), callId, QStringLiteral("leave")};
    leaveCall.emplace(release(api, apiPath(path), body));
  }
  if (inVoice) leaveVoice.emplace(release(api, QStringLiteral("/voice/leave"), body));
  // Both requests are already running, so the waits overlap: releases of 200 and 300 ms take about
  // 300 ms together, not 500.
  if (leaveCall) co_await std::move(*leaveCall);
  if (leaveVoice) co_await std::move(*leaveVoice);
}

// The settings are written only after the reply, so a refused request reaches the caller and
// leaves them as they were.
QCoro::Task<void> DesktopArea::setStatus(QString status, std::optional<double> durationSeconds) {
  QPointer<DesktopArea> self(this);
  // The upper bound keeps the cast to qint64 below in range. The sign is tested before the
  // fraction is dropped, so -0.5 is refused rather than sent as 0.
  if (durationSeconds && (!std::isfinite(*durationSeconds) || *durationSeconds < 0 || *durationSeconds > 9.0e15))
    throw std::invalid_argument("duration: expected a finite number of seconds, got " +
                                std::to_string(*durationSeconds));
  Json body = {{"status", status.toStdString()}, {"duration_seconds", nullptr}};
  // 90.9 is sent as 90 and 0.4 as 0; without a duration the field stays null.
  if (durationSeconds) body["duration_seconds"] = static_cast<qint64>(std::trunc(*durationSeconds));
  // The answer is the status of the account that asked; another account
  // signed in meanwhile keeps its own.
  const std::optional<User>& asking = root().session().user();
  const QString userId = asking ? asking->id() : QString();
  QCoro::Task<Json> patch = root().api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/presence"), body);
  const Json reply = co_await std::move(patch);
  // The area may be destroyed during the wait, so self is tested before disposed() touches any
  // member.
  if (!self || disposed()) co_return;
  const std::optional<User>& now = root().session().user();
  if ((now ? now->id() : QString()) != userId) co_return;
  ++settingsRevision_;
  settings_["status"] = status.toStdString();
  settings_["presence_status"] = status.toStdString();
  const Json& expires = field(reply, "presence_expires_at");
  // A reply without an expiry text writes null, so the end of an earlier timed status does not
  // linger. This comes before the timer is re-armed.
  settings_["presence_expires_at"] = expires.is_string() ? expires : Json(nullptr);
  _restoreStatusDuration();
  // Every status other than "dnd" switches do not disturb off again.
  root().alerts().doNotDisturb = status == QLatin1String("dnd");
  publish();
}

}  // namespace kivora
