/*
 * Hands out the home sessions on demand: each access compares the held session's user id with the
 * signed-in one and replaces the session on a mismatch, while forgetting the account or disposing
 * drops both at once.
 */
#include "state/home/home_area.h"

#include "model/records/user.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

HomeArea::HomeArea(KivoraState& root) : StateArea(root) {}

std::optional<QString> HomeArea::currentUserId() const {
  const std::optional<User>& user = root().session().user();
  if (!user) return std::nullopt;
  return user->id();
}

HomeFeedSession& HomeArea::feedSession() {
  const std::optional<QString> user = currentUserId();
  // Two empty ids compare equal, so repeated calls while signed out keep one session.
  if (!feed_ || feed_->userId() != user) {
    // A load still running in the old session completes into it and
    // changes nothing on screen.
    if (feed_) feed_->deleteLater();
    feed_ = new HomeFeedSession(root(), user, this);
  }
  return *feed_;
}

HomePulseSession& HomeArea::pulseSession() {
  const std::optional<QString> user = currentUserId();
  if (!pulse_ || pulse_->userId() != user) {
    if (pulse_) {
      pulse_->stop();
      pulse_->deleteLater();
    }
    pulse_ = new HomePulseSession(root(), user, this);
  }
  return *pulse_;
}

void HomeArea::dropSessions() {
  if (pulse_) {
    pulse_->stop();
    pulse_->deleteLater();
  }
  if (feed_) feed_->deleteLater();
  // deleteLater() destroys only once the event loop runs, and a QPointer empties only then;
  // clearing by hand makes the next access build a new session even for the same user.
  pulse_.clear();
  feed_.clear();
}

void HomeArea::forgetAccount() {
  dropSessions();
  publish();
}

void HomeArea::dispose() {
  if (pulse_) pulse_->dispose();
  dropSessions();
}

HomeFeedSession& homeFeedSession(KivoraState& app) { return app.home().feedSession(); }
HomePulseSession& homePulseSession(KivoraState& app) { return app.home().pulseSession(); }

}  // namespace kivora
