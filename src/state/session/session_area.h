#pragma once
// The signed-in account: user, tokens, sign-in and its forms, refresh, bootstrap, guardian, standing and the client
// version.
#include <QDateTime>
#include <QPair>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/api_error.h"
#include "data/client_version.h"
#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "model/ordered_map.h"
#include "model/records/user.h"
#include "state/state_area.h"

namespace kivora {

class AuthFlow;

class SessionArea final : public StateArea {
  Q_OBJECT
 public:
  static constexpr qint64 kClientVersionPeriodMs = 21'600'000;
  static constexpr qint64 kAccessFallbackSeconds = 840;
  static constexpr qint64 kRefreshAheadMs = 30'000;
  static constexpr qint64 kMfaLockFallbackSeconds = 900;

  explicit SessionArea(KivoraState& root);
  ~SessionArea() override;

  // Tokens, the user, the standing and every sign-in form's state of the
  // account; the client-version verdict is this computer's and stays.
  void forgetAccount() override;
  void dispose() override;

  const std::optional<User>& user() const { return user_; }
  const std::optional<QString>& sessionFamily() const { return sessionFamily_; }
  const std::optional<QString>& refreshToken() const { return refreshToken_; }
  const std::optional<QDateTime>& accessExpiry() const { return accessExpiry_; }
  bool restricted() const { return restricted_; }
  const std::optional<Json>& sanction() const { return sanction_; }
  const std::optional<Json>& guardianRequest() const { return guardianRequest_; }
  bool guardianLiveAllowed() const { return guardianLiveAllowed_; }
  bool guardianNotificationsAllowed() const { return guardianNotificationsAllowed_; }
  const QString& authMode() const { return authMode_; }
  bool authBusy() const { return authBusy_; }
  const std::optional<QString>& failure() const { return failure_; }
  bool registerConflict() const { return registerConflict_; }
  const std::optional<QString>& verifyTicket() const { return verifyTicket_; }
  const std::optional<QString>& mfaChallenge() const { return mfaChallenge_; }
  const std::optional<QDateTime>& mfaLockedUntil() const { return mfaLockedUntil_; }
  // The reply of the running social sign-in's start; null when none runs.
  const std::shared_ptr<const Json>& socialLogin() const { return _socialLogin_; }
  const std::optional<QString>& browserLoginCode() const { return browserLoginCode_; }
  const std::optional<QString>& pendingQr() const { return _pendingQr_; }
  bool persistencePending() const { return persistencePending_; }
  bool bootstrapPending() const { return bootstrapPending_; }
  bool retryingSessionSetup() const { return retryingSessionSetup_; }
  const OrderedMap<QString, QString>& sessionSetupFailures() const { return sessionSetupFailures_; }
  qint64 sessionsRevision() const { return sessionsRevision_; }
  const ClientVersionInfo& clientVersion() const { return clientVersion_; }
  qint64 clientVersionRevision() const { return clientVersionRevision_; }
  bool clientUpdateDismissed() const { return clientUpdateDismissed_; }
  bool runningClientUpdate() const { return runningClientUpdate_; }
  // Whether the periodic client-version check is scheduled.
  bool checksClientVersion() const { return _clientVersionTimer_.active(); }

  bool signedIn() const { return user_.has_value(); }
  bool teen() const { return user_ && user_->teen(); }

  // ---- session (session.cpp) --------------------------------------------------
  // Throws FormatError("session") for a reply without access token or user id.
  QCoro::Task<void> acceptSession(Json session, bool persist = true);
  // Single flight; true when a new session was accepted.
  QCoro::Task<bool> refresh();
  // The start-up's session stage: the refresh token read from the vault is
  // renewed and, when the service takes it, the account bootstraps. A
  // failure becomes the failure text.
  QCoro::Task<void> resume(std::optional<QString> storedToken);
  // The gateway's token provider: refreshes 30 s ahead of the expiry.
  QCoro::Task<std::optional<QString>> gatewayToken();
  // The account's part of READY: the session family and the user record.
  // False, and nothing taken, when the READY names another account than the
  // signed-in one (or anyone while signed out): the caller drops it whole.
  bool receiveReady(const Json& payload);
  // USER_UPDATE of the signed-in user: its fields over the record.
  void receiveUserUpdate(const Json& changes);
  // Another device's session list changed.
  void receiveSessionsUpdate();
  // The service put a sanction on the account: it is kept and the session
  // ends as a revoked one.
  void receiveSanction(Json sanction);
  // sessionRevoked's own part: before the logout a held sanction shows at
  // once; after it the revocation's notice replaces the session.
  void holdSanctionDuringRevocation();
  void endRevokedSession(std::optional<Json> heldSanction);
  // A social sign-in still polling must not complete into a session that
  // is being ended.
  void abandonSocialLogin();
  // POST "/auth/logout" with the refresh token, so the service ends it.
  QCoro::Task<void> revokeOnService();
  // SESSION_REVOKED: a refresh decides whether the session lives on.
  QCoro::Task<void> _gatewayRevoked();

  // ---- bootstrap (bootstrap.cpp) ----------------------------------------------
  QCoro::Task<void> bootstrap();

  // ---- sign-in (sign_in.cpp) --------------------------------------------------
  QCoro::Task<void> auth(QString mode, Json body);
  QCoro::Task<void> retrySessionSetup();
  QString sessionSetupNotice() const;
  QString mfaLockMessage() const;
  // The sign-in page moves to another of its forms.
  void chooseAuthMode(QString mode);
  // A text under the form or over the frame; cleared by the next success.
  void showFailure(QString text);
  void clearFailure();
  QCoro::Task<std::optional<Json>> beginSocial();
  QCoro::Task<bool> pollSocial(Json extra = Json::object());
  // A browser asked to sign in with this account (a "web-login" link).
  void receiveBrowserLogin(QString code);
  QCoro::Task<void> approveBrowserLogin();
  void dismissBrowserLogin();
  QCoro::Task<Json> browserLoginPreview();
  // A QR action link kept for the signed-in user and sign-in lineage;
  // signed out it is dropped.
  void keepQrAction(QString link);
  std::optional<QString> takePendingQr();

  // ---- QR sign-in of this device (qr_sign_in.cpp) -------------------------------
  // POST "/auth/qr/start" naming this device: the code another device approves.
  QCoro::Task<Json> startQrSignIn();
  // POST "/auth/qr/poll": {"session": ...} once another device approved.
  QCoro::Task<Json> pollQrSignIn(QString id, QString secret);
  // A session the service handed out that nobody takes over (it came too
  // late) is ended at once with its refresh token.
  QCoro::Task<void> endUnclaimedSession(QString refresh);
  // The approving side: POST "/auth/qr/inspect" {"id", "key"} describes the
  // device asking; POST "/auth/qr/approve" lets it in ("code" only when a
  // two-step code was given).
  QCoro::Task<Json> inspectQrSignIn(QString id, QString key);
  QCoro::Task<void> approveQrSignIn(QString id, QString key, QString code);

  // ---- guardian and standing (guardian.cpp) -------------------------------------
  bool guardianLocked() const;
  // The service refused live video for want of the guardian's approval.
  void denyGuardianLive();
  QCoro::Task<void> refreshGuardianControls();
  QCoro::Task<void> refreshProfile();
  // GET "/users/@me": the reply becomes the user when the account and the
  // sign-in that asked are still the signed-in ones and the reply is that
  // account; true then. Refusals reach the caller.
  QCoro::Task<bool> reloadUser();
  QCoro::Task<void> receiveGuardianRequest(Json event);
  QCoro::Task<void> confirmGuardian(bool approve);
  void verifyAge();

  // ---- writes of the own profile (profile_writes.cpp) ----------------------------
  // PATCH "/users/@me" with `body`; the reply's fields are laid over the
  // signed-in record and stored (then the root's changed()) only while the
  // account and the sign-in that asked are still the signed-in ones. The
  // merged record when it was stored, none when the answer was dropped.
  QCoro::Task<std::optional<User>> saveProfile(Json body);
  // POST "/users/@me/avatar" (or "/banner"): the reply as the service gave
  // it, none when the account changed meanwhile. Unless the reply's
  // "moderation" is "rejected", its "avatar_url" (or "banner_url") goes
  // into the stored record, under the same guard.
  QCoro::Task<std::optional<Json>> uploadProfileImage(bool banner, QString fileName, QByteArray bytes);

  // ---- client version (version_check.cpp) ---------------------------------------
  // Checks now and then every kClientVersionPeriodMs.
  void startClientVersionChecks();
  QCoro::Task<void> checkClientVersion();
  // A 426 "client_outdated" answer of any request.
  void _clientOutdated(const Json& error);
  void _updaterVersionChanged();
  std::optional<ClientUpdateRoute> updateRoute() const;
  QCoro::Task<void> runClientUpdate();
  QCoro::Task<void> restartForUpdate();
  void dismissClientUpdate();

 private:
  QCoro::Task<bool> _doRefresh();
  QCoro::Task<void> _signOutAfterRefusal(ApiError error);
  void _scheduleRevocationRetry();
  QCoro::Task<void> _bootstrapAccountData();
  QCoro::Task<void> _completeAuthSession(Json session);
  void _recordAuthSetupFailure(const QString& stage, std::exception_ptr error);
  void _clearPendingQr();
  // What the session holds of the signed-in account beside the user, its
  // tokens and the sign-in form: the sign-in steps it met, a browser or
  // social sign-in it started, its guardian link and a revocation retry.
  void _forgetAccountSteps();
  void _connectGateway(QString token);
  void _useUpdaterVersion();
  // The sign-in submitter, made on first use (auth_flow_link.cpp).
  QCoro::Task<Json> _authSubmit(QString step, Json form, QString locale);
  void _authFlowClear();
  bool disposed() const;

  std::optional<User> user_;
  std::optional<QString> sessionFamily_;
  std::optional<QString> refreshToken_;
  std::optional<QDateTime> accessExpiry_;
  SharedTask<bool> _refreshing_;
  bool restricted_ = false;
  std::optional<Json> sanction_;
  std::optional<Json> guardianRequest_;
  bool guardianLiveAllowed_ = false;
  bool guardianNotificationsAllowed_ = false;
  QString authMode_ = QStringLiteral("login");
  bool authBusy_ = false;
  std::optional<QString> failure_;
  bool registerConflict_ = false;
  std::optional<QString> verifyTicket_;
  std::optional<QString> mfaChallenge_;
  std::optional<QDateTime> mfaLockedUntil_;
  // Shared so that a poll can tell whether the running social sign-in is
  // still the one it started with.
  std::shared_ptr<const Json> _socialLogin_;
  std::optional<QString> browserLoginCode_;
  std::optional<QString> _pendingQr_;
  std::optional<QPair<QString, std::optional<QString>>> _pendingQrOwner_;
  bool persistencePending_ = false;
  bool bootstrapPending_ = false;
  bool retryingSessionSetup_ = false;
  OrderedMap<QString, QString> sessionSetupFailures_;
  qint64 sessionsRevision_ = 0;
  std::shared_ptr<AuthFlow> _authFlow_;
  // Consecutive revocations met while the refresh could not reach the
  // service; paces the retries on the gateway's own back-off.
  int _revocationRetries_ = 0;
  ScopedTimer _revocationRetryTimer_;

  ClientVersionInfo clientVersion_;
  qint64 clientVersionRevision_ = 0;
  bool clientUpdateDismissed_ = false;
  bool runningClientUpdate_ = false;
  ScopedTimer _clientVersionTimer_;
  bool _checkingClientVersion_ = false;
  qint64 _clientOutdatedGeneration_ = 0;
};

}  // namespace kivora
