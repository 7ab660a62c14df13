// The session area's life: construction, what a sign-out forgets and what
// dispose stops.
#include "state/session/session_area.h"

#include "data/auth_flow.h"
#include "data/http_api.h"
#include "state/kivora_state.h"

namespace kivora {

SessionArea::SessionArea(KivoraState& root) : StateArea(root) {
  _revocationRetryTimer_.setClock(root.clock());
  _clientVersionTimer_.setClock(root.clock());
}

SessionArea::~SessionArea() = default;

bool SessionArea::disposed() const { return root().disposed(); }

void SessionArea::forgetAccount() {
  KivoraState& s = root();
  user_.reset();
  sessionFamily_.reset();
  refreshToken_.reset();
  s.api().setAccessToken(std::nullopt);
  accessExpiry_.reset();
  restricted_ = false;
  s.api().setStandingOnly(false);
  sanction_.reset();
  authMode_ = QStringLiteral("login");
  registerConflict_ = false;
  persistencePending_ = false;
  bootstrapPending_ = false;
  sessionSetupFailures_.clear();
  _authFlowClear();
  _forgetAccountSteps();
  revision().step();
}

void SessionArea::_forgetAccountSteps() {
  guardianRequest_.reset();
  guardianLiveAllowed_ = false;
  guardianNotificationsAllowed_ = false;
  verifyTicket_.reset();
  mfaChallenge_.reset();
  mfaLockedUntil_.reset();
  _socialLogin_.reset();
  browserLoginCode_.reset();
  _clearPendingQr();
  // A retry of the old session's revocation must not run into the next one.
  _revocationRetryTimer_.cancel();
  _revocationRetries_ = 0;
}

void SessionArea::dispose() {
  _authFlowClear();
  _revocationRetryTimer_.cancel();
  _clientVersionTimer_.cancel();
}

}  // namespace kivora
