// Guardian links of teen accounts and the account's standing.
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

// Tracks what a guardian permits a teen account and keeps the signed-in user's record current. The
// controls are derived from the user's link state and, for a linked teen, from the service. A
// profile refresh recomputes them and runs bootstrap when the guardian lock has gone. Since
// requests suspend, the methods note the user's id beforehand and drop replies that arrive for
// another account.
bool SessionArea::guardianLocked() const { return user_ && user_->needsGuardian(); }

void SessionArea::denyGuardianLive() {
  guardianLiveAllowed_ = false;
  revision().step();
}

// Starts from the default of the account type and then asks the service: an adult is allowed both,
// a teen or nobody neither. Only a teen whose link is "linked" can gain permissions from the
// reply, and a failed request is not passed on.
QCoro::Task<void> SessionArea::refreshGuardianControls() {
  QPointer<SessionArea> self(this);
  const bool adult = user_ && !user_->teen();
  guardianNotificationsAllowed_ = adult;
  guardianLiveAllowed_ = adult;
  if (user_ && user_->teen() && isText(field(user_->json(), "guardian_link"), "linked")) {
    const QString uid = user_->id();
    const QStringList controlsPath = {QStringLiteral("family"), uid, QStringLiteral("controls")};
    try {
      const Json controls = co_await root().api().request(QStringLiteral("GET"), apiPath(controlsPath));
      if (!self) co_return;
      if (user_ && user_->id() == uid) {
        guardianLiveAllowed_ = isTrue(controls, "live_allowed");
        guardianNotificationsAllowed_ = isTrue(controls, "notifications_allowed");
      }
    } catch (...) {
      if (!self) co_return;
      // Without an answer, live stays forbidden, and publish() below still runs.
      guardianLiveAllowed_ = false;
    }
  }
  publish();
}

QCoro::Task<void> SessionArea::refreshProfile() {
  if (!user_ || restricted_ || sanction_) co_return;
  QPointer<SessionArea> self(this);
  const QString uid = user_->id();
  const Json me = co_await root().api().request(QStringLiteral("GET"), QStringLiteral("/users/@me"));
  if (!self || disposed() || !user_ || user_->id() != uid) co_return;
  // Read before the record is replaced; afterwards the change from locked to unlocked could not be
  // seen.
  const bool wasLocked = guardianLocked();
  user_ = User(object(me));
  co_await refreshGuardianControls();
  if (!self || disposed()) co_return;
  // The bootstrap of a locked account left out its account data, so it is run again now.
  if (wasLocked && !guardianLocked()) {
    co_await bootstrap();
    if (!self) co_return;
  }
  publish();
}

// Replaces the user record and returns true only if the same sign-in is still active. The family
// is compared too, so signing in again as the same user during the request also gives false.
// Request errors reach the caller.
QCoro::Task<bool> SessionArea::reloadUser() {
  if (!user_) co_return false;
  QPointer<SessionArea> self(this);
  const QString uid = user_->id();
  const std::optional<QString> family = sessionFamily_;
  QCoro::Task<Json> fetch = root().api().request(QStringLiteral("GET"), QStringLiteral("/users/@me"));
  const Json me = co_await std::move(fetch);
  if (!self || disposed() || !user_ || user_->id() != uid || sessionFamily_ != family) co_return false;
  const Json record = object(me);
  const Json& replyId = field(record, "id");
  // A reply without an id or with another one must not overwrite the record.
  if (replyId.is_null() || string(replyId) != uid) co_return false;
  user_ = User(record);
  revision().step();
  co_return true;
}

// The event serves as a prompt: the link status is fetched from the service, and the event's own
// status only decides whether it is kept as an open request.
QCoro::Task<void> SessionArea::receiveGuardianRequest(Json event) {
  if (!user_ || !user_->teen() || restricted_ || sanction_) co_return;
  QPointer<SessionArea> self(this);
  const QString uid = user_->id();
  try {
    const Json family = co_await root().api().request(QStringLiteral("GET"), QStringLiteral("/family"));
    if (!self || !user_ || user_->id() != uid) co_return;
    const QString status = stringAt(field(family, "as_teen"), "status");
    // Only these two states are written into the user record; with any other the record stays as
    // it is.
    if (status == QLatin1String("pending_verification") || status == QLatin1String("pending_confirmation")) {
      Json copy = user_->json();
      copy["guardian_link"] = status.toStdString();
      user_ = User(std::move(copy));
    }
    const Json& eventStatus = field(event, "status");
    // Kept only while confirmation is pending: with "pending_confirmation" an event marked
    // "approved" clears the request instead.
    if (status == QLatin1String("pending_confirmation") && !isText(eventStatus, "approved") &&
        !isText(eventStatus, "denied"))
      guardianRequest_ = event;
    else
      guardianRequest_.reset();
    publish();
  } catch (...) {
    // A guardian event that cannot be checked changes nothing.
  }
}

QCoro::Task<void> SessionArea::confirmGuardian(bool approve) {
  if (!guardianRequest_) co_return;
  QPointer<SessionArea> self(this);
  const QString id = stringAt(*guardianRequest_, "id");
  const QStringList requestPath = {QStringLiteral("family"), QStringLiteral("requests"), id};
  Json body = Json::object();
  body["approve"] = approve;
  co_await root().api().request(QStringLiteral("POST"), apiPath(requestPath), body);
  if (!self) co_return;
  // Reached only when the POST succeeded; if it throws, the request stays and can be answered
  // again. The profile refresh that follows picks up the new link state.
  guardianRequest_.reset();
  co_await refreshProfile();
  if (!self) co_return;
  publish();
}

void SessionArea::verifyAge() {
  KivoraState& s = root();
  s.navigation().openSettings(QStringLiteral("age_verification"));
  s.changed();
}

}  // namespace kivora
