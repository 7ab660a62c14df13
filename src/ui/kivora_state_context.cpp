/*
 * Answers the design system's questions by passing them on to the areas of the application state,
 * and keeps almost nothing itself. What it does keep is the last user id and the last live
 * revision, which let it turn the frequent signals of the session and voice areas into signals for
 * an account change and a live change. Image downloads run through the state's client.
 */
#include "ui/kivora_state_context.h"

#include "data/http_api.h"
#include "model/build_settings.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

KivoraStateContext::KivoraStateContext(KivoraState& state, QObject* parent) : AppContext(parent), state_(state) {
  // The starting values are read before the signals are connected, so the first signal is compared
  // with the state as it was at construction and not with an empty id or revision 0.
  lastUserId_ = userId();
  lastLiveRevision_ = state_.voice().liveNowRevision();
  connect(&state_.session().revision(), &ValueSignalBase::changed, this, &KivoraStateContext::sessionChanged);
  // A sign-out or an account switch also reaches the root's notification,
  // whichever area announces it first.
  connect(&state_, &KivoraState::notified, this, &KivoraStateContext::sessionChanged);
  connect(&state_.voice().revision(), &ValueSignalBase::changed, this, &KivoraStateContext::voiceChanged);
}

void KivoraStateContext::sessionChanged() {
  const QString now = userId();
  if (now == lastUserId_) return;
  // Stored before the signal goes out: the same change can be announced by both connected sources,
  // and a second or nested call then finds equal ids and returns.
  lastUserId_ = now;
  emit accountChanged();
}

void KivoraStateContext::voiceChanged() {
  const qint64 now = state_.voice().liveNowRevision();
  if (now == lastLiveRevision_) return;
  // As with the account, the new revision is kept first, so a voice change raised by a listener
  // does not announce the same live set twice.
  lastLiveRevision_ = now;
  emit liveSignal_.changed();
}

QString KivoraStateContext::t(const QString& key) const { return state_.t(key); }
QString KivoraStateContext::language() const { return state_.language(); }
QString KivoraStateContext::themeMode() const { return state_.desktop().themeMode(); }
Json KivoraStateContext::setting(const QString& key) const { return state_.desktop().setting(key); }
QString KivoraStateContext::textSize() const { return state_.desktop().textSize(); }
QString KivoraStateContext::errorMessage(const ApiError& failure) const { return state_.errorMessage(failure); }
bool KivoraStateContext::signedIn() const { return state_.session().signedIn(); }
bool KivoraStateContext::teen() const { return state_.session().teen(); }
void KivoraStateContext::verifyAge() { state_.session().verifyAge(); }
Json KivoraStateContext::presence(const QString& userId) const { return state_.community().presence(userId); }
QObject* KivoraStateContext::notifier() { return &state_; }
QObject* KivoraStateContext::presenceNotifier() { return state_.presenceSignal(); }
Clock& KivoraStateContext::clock() { return state_.clock(); }

QString KivoraStateContext::userId() const {
  const std::optional<User>& user = state_.session().user();
  // Having no user reads as an empty id, so going from a user to none counts as an account change
  // too.
  return user ? user->id() : QString();
}

QCoro::Task<QByteArray> KivoraStateContext::downloadImage(QString address) {
  // The client, not this context: a window torn down mid-download leaves the
  // request with the state, which outlives every view.
  HttpApi& api = state_.api();
  QCoro::Task<QByteArray> bytes = api.download(std::move(address));
  // Nothing after this point touches a member, so the coroutine can resume when this context is
  // already gone. Keep it that way.
  QByteArray body = co_await std::move(bytes);
  co_return body;
}

ImageSources KivoraStateContext::imageSources() const {
  const BuildSettings& s = BuildSettings::current();
  ImageSources sources;
  sources.apiBase = QUrl(state_.api().baseUrl());
  if (!s.contentBase.isEmpty()) sources.contentBases << QUrl(s.contentBase);
  for (const QString& origin : {s.siteOrigin, s.siteAltOrigin})
    if (!origin.isEmpty()) sources.siteOrigins << origin;
  return sources;
}

Json KivoraStateContext::liveRecord(const QString& userId) const {
  const Json* record = state_.voice().liveNow().find(userId);
  // Someone who is not in the live set gets a null Json, not an error.
  return record ? *record : Json();
}

void KivoraStateContext::openLive(const QString& username) { state_.navigation().openLive(username); }

}  // namespace kivora
