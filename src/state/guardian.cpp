// Guardian links of teen accounts and the account's standing.
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"

namespace kivora {

bool KivoraState::guardianLocked() const { return user && user->needsGuardian(); }

QCoro::Task<void> KivoraState::refreshGuardianControls() {
  QPointer<KivoraState> self(this);
  // An adult gets both flags at once, while a teen or a signed-out state starts from false, so
  // nothing is allowed while the controls request below still runs.
  const bool adult = user && !user->teen();
  guardianNotificationsAllowed = adult;
  guardianLiveAllowed = adult;
  if (user && user->teen() && isText(field(user->json(), "guardian_link"), "linked")) {
    const QString uid = user->id();
    const QStringList controlsPath = {QStringLiteral("family"), uid, QStringLiteral("controls")};
    try {
      const Json controls = co_await api->request(QStringLiteral("GET"), apiPath(controlsPath));
      if (!self) co_return;
      // The account may have changed during the request; an answer fetched for one uid must not
      // set the flags of another.
      if (user && user->id() == uid) {
        guardianLiveAllowed = isTrue(controls, "live_allowed");
        guardianNotificationsAllowed = isTrue(controls, "notifications_allowed");
      }
    } catch (...) {
      if (!self) co_return;
      guardianLiveAllowed = false;
    }
  }
  notifyListeners();
}

QCoro::Task<void> KivoraState::refreshProfile() {
  if (!user || restricted || sanction) co_return;
  QPointer<KivoraState> self(this);
  const QString uid = user->id();
  const Json me = co_await api->request(QStringLiteral("GET"), QStringLiteral("/users/@me"));
  if (!self || _disposed || !user || user->id() != uid) co_return;
  // Taken before user is replaced, since guardianLocked() reads user. True here and false after
  // the refresh means the lock has just opened, so bootstrap() runs; false both times skips it.
  const bool wasLocked = guardianLocked();
  user = User(object(me));
  // Runs after the new user is in place because it picks its branch from that user's age and
  // guardian_link.
  co_await refreshGuardianControls();
  if (!self || _disposed) co_return;
  if (wasLocked && !guardianLocked()) {
    co_await bootstrap();
    if (!self) co_return;
  }
  notifyListeners();
}

QCoro::Task<void> KivoraState::receiveGuardianRequest(Json event) {
  if (!user || !user->teen() || restricted || sanction) co_return;
  QPointer<KivoraState> self(this);
  const QString uid = user->id();
  try {
    const Json family = co_await api->request(QStringLiteral("GET"), QStringLiteral("/family"));
    if (!self || !user || user->id() != uid) co_return;
    const QString status = stringAt(field(family, "as_teen"), "status");
    if (status == QLatin1String("pending_verification") || status == QLatin1String("pending_confirmation")) {
      // Only guardian_link changes, in a copy of the JSON from which the user is rebuilt; a
      // pending status is not "linked", so refreshGuardianControls() would request no controls for
      // it.
      Json copy = user->json();
      copy["guardian_link"] = status.toStdString();
      user = User(std::move(copy));
    }
    const Json& eventStatus = field(event, "status");
    // The request is kept only while confirmation is awaited and the event is not itself the
    // answer: pending_confirmation with an event status of "denied" clears it, as does
    // pending_verification.
    if (status == QLatin1String("pending_confirmation") && !isText(eventStatus, "approved") &&
        !isText(eventStatus, "denied"))
      guardianRequest = event;
    else
      guardianRequest.reset();
    notifyListeners();
  } catch (...) {
    // A guardian event that cannot be checked changes nothing.
  }
}

QCoro::Task<void> KivoraState::confirmGuardian(bool approve) {
  if (!guardianRequest) co_return;
  QPointer<KivoraState> self(this);
  const QString id = stringAt(*guardianRequest, "id");
  const QStringList requestPath = {QStringLiteral("family"), QStringLiteral("requests"), id};
  Json body = Json::object();
  body["approve"] = approve;
  co_await api->request(QStringLiteral("POST"), apiPath(requestPath), body);
  if (!self) co_return;
  // Reached only when the POST succeeded: a failure leaves by exception and keeps the request, so
  // it can be answered again.
  guardianRequest.reset();
  co_await refreshProfile();
  if (!self) co_return;
  notifyListeners();
}

void KivoraState::verifyAge() {
  navigation().openSettings(QStringLiteral("age_verification"));
  changed();
}

}  // namespace kivora
