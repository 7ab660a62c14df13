// The sign-in side of the state: form submissions, the completion of a
// session and its two setup stages, social sign-in, browser approval and the
// pending QR action.
#include <QDebug>
#include <QUrl>
#include <typeinfo>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/api_path.h"
#include "model/build_settings.h"
#include "model/format_error.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/auth_flow_link.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// The error body with the members of its "error" object laid over it.
Json errorDetails(const ApiError& error) {
  Json details = object(error.body());
  const Json inner = object(field(error.body(), "error"));
  // A member inside "error" wins over an outer one of the same name: {"code": "a", "error":
  // {"code": "b", "retry_after": 60}} yields code "b" and retry_after 60 at the top level.
  for (auto it = inner.begin(); it != inner.end(); ++it) details[it.key()] = it.value();
  return details;
}

// Pads to at least two digits and cuts nothing: 7 gives "07", 100 gives "100".
QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

QString SessionArea::mfaLockMessage() const {
  qint64 seconds = 0;
  if (mfaLockedUntil_) seconds = (mfaLockedUntil_->toMSecsSinceEpoch() - root().clock().nowMs()) / 1000;
  // A lock that has passed, or none at all, reads 00:00:00; one longer than a day reads 24:00:00.
  seconds = std::clamp<qint64>(seconds, 0, 86400);
  // 3725 seconds become 01:02:05: 3725 / 3600 is 1, 3725 / 60 is 62 and 62 % 60 is 2, 3725 % 60 is
  // 5.
  const QString span = twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':') +
                       twoDigits(seconds % 60);
  return root().t(QStringLiteral("mfaLocked")).replace(QStringLiteral("{time}"), span);
}

// Submits one step of the sign-in form and turns the answer into the next form, a finished session
// or a failure text. authBusy_ admits one submission at a time; a call made meanwhile returns
// without effect.
QCoro::Task<void> SessionArea::auth(QString mode, Json body) {
  if (authBusy_) co_return;
  // With a user already signed in, registering again only retries the setup stages still pending;
  // the form is not submitted a second time.
  if (mode == QLatin1String("register") && user_) {
    co_await retrySessionSetup();
    co_return;
  }
  // While the lock runs, no request is sent. The comparison is in milliseconds but the text in
  // whole seconds, so with 400 ms left the step is still refused and shows 00:00:00.
  if (mode == QLatin1String("mfa") && mfaLockedUntil_ &&
      mfaLockedUntil_->toMSecsSinceEpoch() > root().clock().nowMs()) {
    failure_ = mfaLockMessage();
    publish();
    co_return;
  }
  // Becomes null when the area is destroyed during a suspension, so it is tested after each
  // co_await before a member is touched.
  QPointer<SessionArea> self(this);
  authBusy_ = true;
  failure_.reset();
  registerConflict_ = false;
  publish();

  // Only stored in the catch blocks and handled below them, because C++ does not allow co_await
  // inside a handler and two of the outcomes have to await.
  std::exception_ptr handlerFailure;
  try {
    const Json reply = co_await _authSubmit(mode, body, root().language());
    if (!self || disposed()) co_return;
    const Json& session = field(reply, "session");
    // No session means that the service wants another step. The ticket it gave is kept in the
    // state and authMode_ selects the form for it.
    if (session.is_null()) {
      if (isTrue(reply, "mfa_required")) {
        mfaChallenge_ = stringAt(reply, "mfa_ticket");
        authMode_ = QStringLiteral("mfa");
      } else if (isTrue(reply, "pending_verification")) {
        verifyTicket_ = stringAt(reply, "ticket");
        authMode_ = QStringLiteral("verify");
      } else if (mode == QLatin1String("password/forgot")) {
        authMode_ = QStringLiteral("reset");
        // failure_ also carries this notice, although the request succeeded.
        failure_ = root().t(QStringLiteral("resetSent"));
      } else if (mode == QLatin1String("password/reset")) {
        authMode_ = QStringLiteral("login");
      }
    } else {
      co_await _completeAuthSession(object(session));
      if (!self || disposed()) co_return;
      // Remembers for this account id that a two-step sign-in completed. Both the user and the
      // preferences may be absent here.
      if (mode == QLatin1String("mfa") && user_ && root().preferences())
        root().preferences()->setBool(QStringLiteral("mission:mfa:") + user_->id(), true);
    }
  } catch (const ApiError& error) {
    if (!self) co_return;
    handlerFailure = std::current_exception();
  } catch (...) {
    if (!self) co_return;
    handlerFailure = std::current_exception();
  }

  std::exception_ptr raised;
  if (handlerFailure) {
    bool suspended = false;
    std::optional<Json> guardianSession;
    try {
      // Rethrown at once to get the exception's type back. This block only notes what must be
      // awaited, in suspended and guardianSession; the awaits follow after it.
      std::rethrow_exception(handlerFailure);
    } catch (const ApiError& error) {
      const Json details = errorDetails(error);
      const QString& code = error.code();
      if (code == QLatin1String("account_suspended")) {
        sanction_ = details;
        suspended = true;
      }
      if (code == QLatin1String("mfa_locked")) {
        const Json& retry = field(details, "retry_after");
        // The wait is in seconds: 120 puts the end of the lock 120000 ms from now, and a reply
        // without a number counts as 900 seconds.
        const qint64 seconds = retry.is_number() ? static_cast<qint64>(retry.get<double>()) : kMfaLockFallbackSeconds;
        mfaLockedUntil_ = QDateTime::fromMSecsSinceEpoch(root().clock().nowMs() + seconds * 1000);
      }
      registerConflict_ = mode == QLatin1String("register") && error.status() == 409;
      // Has to follow the assignment of mfaLockedUntil_, since mfaLockMessage() computes the
      // remaining time from it.
      failure_ = code == QLatin1String("mfa_locked") ? mfaLockMessage() : root().t(_authErrorKey(handlerFailure, mode));
      // The refusal may still bring a session. With one, the sign-in is completed below and the
      // family page opens; without one, the guardian form is shown.
      if (code == QLatin1String("guardian_link_required")) {
        const Json& withSession = field(details, "session");
        if (withSession.is_null())
          authMode_ = QStringLiteral("guardian");
        else
          guardianSession = object(withSession);
      }
    } catch (...) {
      failure_ = root().t(_authErrorKey(handlerFailure, mode));
    }
    try {
      if (suspended) {
        co_await root().gateway().disconnect();
        if (!self) co_return;
      }
      if (guardianSession) {
        // Success also clears the failure text set above, so the family page opens without it.
        co_await _completeAuthSession(*guardianSession);
        if (!self) co_return;
        root().navigation().showPage(QStringLiteral("family"));
      }
    } catch (...) {
      // Held back until authBusy_ is cleared. Thrown from here, it would leave the flag set and
      // every later auth() call would return at its first line.
      raised = std::current_exception();
    }
  }
  if (!self) co_return;
  authBusy_ = false;
  publish();
  if (raised) std::rethrow_exception(raised);
}

// Hands three stages to _finishAuthSession: accept the session, save its refresh token, load the
// account. The result tells which of the last two are still pending, and retrySessionSetup() takes
// them up later.
QCoro::Task<void> SessionArea::_completeAuthSession(Json session) {
  QPointer<SessionArea> self(this);
  sessionSetupFailures_.clear();
  // The steps' coroutines capture nothing; what they use is in their frames.
  auto acceptStep = [](QPointer<SessionArea> self, Json session) -> QCoro::Task<void> {
    // Accepted without persisting, so that the vault write is a stage of its own, with its own
    // pending flag and recorded failure.
    if (self) co_await self->acceptSession(session, false);
  };
  auto persistStep = [](QPointer<SessionArea> self) -> QCoro::Task<void> {
    if (self) co_await self->root().vault().write(self->refreshToken_);
  };
  auto bootStep = [](QPointer<SessionArea> self) -> QCoro::Task<void> {
    if (self) co_await self->bootstrap();
  };
  // The captures belong to these plain wrappers, which pass them on as arguments. A coroutine
  // lambda's own captures live in the lambda object, not in the coroutine frame, and would dangle
  // if that object went away during a suspension.
  std::function<QCoro::Task<void>()> accept = [acceptStep, self, session] { return acceptStep(self, session); };
  std::function<QCoro::Task<void>()> persist = [persistStep, self] { return persistStep(self); };
  std::function<QCoro::Task<void>()> boot = [bootStep, self] { return bootStep(self); };
  std::function<void(QString, std::exception_ptr)> record = [self](QString stage, std::exception_ptr error) {
    if (self) self->_recordAuthSetupFailure(stage, error);
  };
  QCoro::Task<AuthSessionSetup> finishing =
      _finishAuthSession(std::move(accept), std::move(persist), std::move(boot), std::move(record));
  const AuthSessionSetup setup = co_await std::move(finishing);
  if (!self) co_return;
  persistencePending_ = setup.persistencePending;
  bootstrapPending_ = setup.bootstrapPending;
  failure_.reset();
  revision().step();
}

// Reduces the error to a short category for its stage: an ApiError with status 503 becomes
// "http_503". The error's own message is neither stored nor logged.
void SessionArea::_recordAuthSetupFailure(const QString& stage, std::exception_ptr error) {
  QString category;
  try {
    std::rethrow_exception(error);
  } catch (const ApiError& e) {
    category = QStringLiteral("http_") + QString::number(e.status());
  } catch (const VaultError&) {
    category = QStringLiteral("VaultError");
  } catch (const FormatError&) {
    category = QStringLiteral("FormatError");
  } catch (const TimeoutError&) {
    category = QStringLiteral("TimeoutError");
  } catch (const std::exception& e) {
    // Must come after the specific handlers: they are tried in order, and this one would take any
    // of those types that derive from std::exception. The name given by typeid depends on the
    // compiler.
    category = QString::fromLatin1(typeid(e).name());
  } catch (...) {
    category = QStringLiteral("unknown");
  }
  // One entry per stage; a later failure replaces the earlier category.
  sessionSetupFailures_[stage] = category;
  revision().step();
  qDebug().noquote() << QStringLiteral("Kivora auth setup: stage=") + stage + QStringLiteral(" category=") + category;
}

// Runs again only the stages still pending. Success clears the stage's flag and its recorded
// failure; failure leaves the flag set, so another call can try once more. Overlapping calls
// return at once.
QCoro::Task<void> SessionArea::retrySessionSetup() {
  if (retryingSessionSetup_ || !user_) co_return;
  QPointer<SessionArea> self(this);
  retryingSessionSetup_ = true;
  publish();
  if (persistencePending_) {
    try {
      // Writes the token held now, which a refresh may have replaced since the first attempt
      // failed.
      co_await root().vault().write(refreshToken_);
      if (!self) co_return;
      persistencePending_ = false;
      sessionSetupFailures_.remove(QStringLiteral("vault"));
    } catch (...) {
      if (!self) co_return;
      _recordAuthSetupFailure(QStringLiteral("vault"), std::current_exception());
    }
  }
  // Tried even when the vault write failed again. The flag is read only after that write, so a
  // sign-out meanwhile, whose forgetAccount() clears it, skips the bootstrap.
  if (bootstrapPending_) {
    try {
      co_await bootstrap();
      if (!self) co_return;
      bootstrapPending_ = false;
      sessionSetupFailures_.remove(QStringLiteral("bootstrap"));
    } catch (...) {
      if (!self) co_return;
      _recordAuthSetupFailure(QStringLiteral("bootstrap"), std::current_exception());
    }
  }
  retryingSessionSetup_ = false;
  publish();
}

void SessionArea::chooseAuthMode(QString mode) {
  _authFlowClear();
  registerConflict_ = false;
  authMode_ = std::move(mode);
  failure_.reset();
  revision().step();
  root().changed();
}

void SessionArea::showFailure(QString text) {
  failure_ = std::move(text);
  revision().step();
}

void SessionArea::clearFailure() {
  failure_.reset();
  revision().step();
}

QString SessionArea::sessionSetupNotice() const {
  // An unsaved session takes precedence when both stages are pending. The loading text is also the
  // answer when neither is, so the flags have to be checked separately.
  return persistencePending_ ? root().t(QStringLiteral("authSessionNotSaved"))
                             : root().t(QStringLiteral("authSessionLoading"));
}

// ---- social sign-in -----------------------------------------------------------

QCoro::Task<std::optional<Json>> SessionArea::beginSocial() {
  QPointer<SessionArea> self(this);
  authBusy_ = true;
  failure_.reset();
  publish();
  try {
    Json start = Json::object();
    start["provider"] = "google";
    const Json reply =
        co_await root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/social/start"), start);
    if (!self) co_return std::nullopt;
    // Its address identifies this attempt: two starts with equal replies are still different
    // sign-ins when the pointers are compared.
    const auto started = std::make_shared<const Json>(object(reply));
    // Stored before the browser opens, so that a sign-out during the opening can reset it and be
    // noticed afterwards.
    _socialLogin_ = started;
    QCoro::Task<void> opening = root().desktop().openExternal(stringAt(*started, "url"));
    co_await std::move(opening);
    if (!self) co_return std::nullopt;
    // A sign-out or another account's session forgot this start while the
    // browser opened: it ends here, and no page waits for it.
    if (_socialLogin_ != started) {
      authBusy_ = false;
      publish();
      co_return std::nullopt;
    }
    authMode_ = QStringLiteral("social");
    authBusy_ = false;
    publish();
    co_return *started;
  } catch (...) {
    if (!self) co_return std::nullopt;
    failure_ = root().t(QStringLiteral("error"));
    authBusy_ = false;
    publish();
    co_return std::nullopt;
  }
}

// True means that this sign-in is over or has moved to another form; false covers an approval
// still pending, a failure that was shown and an attempt that was replaced meanwhile.
QCoro::Task<bool> SessionArea::pollSocial(Json extra) {
  if (!_socialLogin_) co_return true;
  QPointer<SessionArea> self(this);
  const std::shared_ptr<const Json> started = _socialLogin_;
  Json body;
  QString path;
  if (isText(field(*started, "provider"), "apple")) {
    path = QStringLiteral("/auth/social/apple");
    body = object(field(*started, "credentials"));
  } else {
    path = QStringLiteral("/auth/social/finish");
    body = Json::object();
    body["state"] = field(*started, "state");
    body["poll_key"] = field(*started, "poll_key");
  }
  const Json extras = object(extra);
  // Laid over the body last, so an extra field replaces one of the same name.
  for (auto it = extras.begin(); it != extras.end(); ++it) body[it.key()] = it.value();

  // Tests self first, as the members may be gone. After a request, state is changed only while
  // this attempt is still the running one.
  auto current = [&] { return self && !self->disposed() && self->_socialLogin_ == started; };
  Json reply;
  std::exception_ptr failed;
  try {
    reply = co_await root().api().request(QStringLiteral("POST"), path, body);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed && _authOutcomeUncertain(failed)) {
    if (!current()) co_return false;
    // The answer was lost, not refused: the browser may already have
    // approved, so ask once more before showing anything.
    failed = nullptr;
    // Repeated once only: a second failure, uncertain or not, goes to the handling below.
    try {
      reply = co_await root().api().request(QStringLiteral("POST"), path, body);
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (failed) {
    if (!current()) co_return false;
    try {
      std::rethrow_exception(failed);
    } catch (const ApiError& error) {
      const QString& code = error.code();
      // The service needs more profile fields. _socialLogin_ is kept, so a later call can send
      // them in extra with the same credentials.
      if (error.status() == 409 && field(errorDetails(error), "need").is_array()) {
        authMode_ = QStringLiteral("socialProfile");
        publish();
        co_return true;
      }
      // Still waiting for the approval: no failure text is set.
      if (code == QLatin1String("authorization_pending") || code == QLatin1String("pending") ||
          code == QLatin1String("social_pending"))
        co_return false;
      if (code == QLatin1String("account_suspended")) {
        sanction_ = errorDetails(error);
        _socialLogin_.reset();
        publish();
        co_return true;
      }
      // The attempt stays in _socialLogin_ after this failure, so it can be polled again.
      failure_ = root().errorMessage(error);
      publish();
      co_return false;
    } catch (...) {
      failure_ = root().failureMessage(std::current_exception());
      publish();
      co_return false;
    }
  }
  if (!current()) co_return false;
  const Json& session = field(reply, "session");
  if (!session.is_null()) {
    co_await _completeAuthSession(object(session));
    if (!self) co_return true;
    _socialLogin_.reset();
    publish();
    co_return true;
  }
  if (isTrue(reply, "mfa_required")) {
    mfaChallenge_ = stringAt(reply, "mfa_ticket");
    authMode_ = QStringLiteral("mfa");
    // The two-step form continues with its ticket, so the social attempt is dropped and further
    // polls end at the first line.
    _socialLogin_.reset();
    publish();
    co_return true;
  }
  co_return false;
}

// ---- browser approval and QR ------------------------------------------------------

void SessionArea::receiveBrowserLogin(QString code) {
  browserLoginCode_ = std::move(code);
  publish();
}

QCoro::Task<Json> SessionArea::browserLoginPreview() {
  const QString code = browserLoginCode_.value_or(QString());
  const QStringList previewPath = {QStringLiteral("auth"), QStringLiteral("web"), QStringLiteral("qr"), code};
  co_return object(co_await root().api().request(QStringLiteral("GET"), apiPath(previewPath)));
}

QCoro::Task<void> SessionArea::approveBrowserLogin() {
  // Approving needs a signed-in account that is neither restricted, sanctioned nor locked by its
  // guardian; otherwise nothing is sent and the code stays.
  if (!browserLoginCode_ || !user_ || restricted_ || sanction_ || guardianLocked()) co_return;
  QPointer<SessionArea> self(this);
  const QString code = *browserLoginCode_;
  Json body = Json::object();
  body["code"] = code.toStdString();
  body["confirm"] = true;
  co_await root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/web/qr/approve"), body);
  if (!self) co_return;
  // Another code may have arrived during the request; only the approved one is cleared. If the
  // request throws, the code stays for another attempt.
  if (browserLoginCode_ == code) browserLoginCode_.reset();
  publish();
}

void SessionArea::dismissBrowserLogin() {
  browserLoginCode_.reset();
  publish();
}

void SessionArea::keepQrAction(QString link) {
  if (!user_) return;
  _pendingQr_ = std::move(link);
  // Ties the link to the account and its session family, so that it cannot be used in a later
  // sign-in.
  _pendingQrOwner_ = qMakePair(user_->id(), sessionFamily_);
  revision().step();
}

// Hands the link out once. Account id and family must both match: a link kept under family "a"
// gives none under family "b", even for the same user.
std::optional<QString> SessionArea::takePendingQr() {
  std::optional<QString> out;
  if (_pendingQrOwner_ && user_ && _pendingQrOwner_->first == user_->id() && _pendingQrOwner_->second == sessionFamily_)
    out = _pendingQr_;
  // Cleared on a mismatch too, so a stale link does not wait for its owner to return.
  _clearPendingQr();
  return out;
}

void SessionArea::_clearPendingQr() {
  _pendingQr_.reset();
  _pendingQrOwner_.reset();
  revision().step();
}

}  // namespace kivora
