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
#include "state/auth_flow_link.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"

namespace kivora {

namespace {

// The error body with the members of its "error" object laid over it.
Json errorDetails(const ApiError& error) {
  // Inner members win over outer ones of the same name. A body with code "a" and an error object
  // holding code "b" and retry_after 30 yields code "b" and retry_after 30 at the top level.
  Json details = object(error.body());
  const Json inner = object(field(error.body(), "error"));
  for (auto it = inner.begin(); it != inner.end(); ++it) details[it.key()] = it.value();
  return details;
}

// Two is a minimum width, not a limit: 7 gives "07" and 123 gives "123".
QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

// Whole seconds left, held between zero and one day. With 3,725,900 ms to go that is 3725 seconds,
// shown as 01:02:05; a lock that is absent or past shows 00:00:00.
QString KivoraState::mfaLockMessage() const {
  qint64 seconds = 0;
  if (mfaLockedUntil) seconds = (mfaLockedUntil->toMSecsSinceEpoch() - clock_->nowMs()) / 1000;
  seconds = std::clamp<qint64>(seconds, 0, 86400);
  const QString span =
      twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
  return t(QStringLiteral("mfaLocked")).replace(QStringLiteral("{time}"), span);
}

// Submits one form, then either completes the session in the reply or moves authMode to the next
// form. authBusy admits one submission at a time. A failed submission ends up as text in failure
// and is not thrown; what does reach the caller is an error from the follow-up work, such as
// finishing a guardian session.
QCoro::Task<void> KivoraState::auth(QString mode, Json body) {
  if (authBusy) co_return;
  // With a user already present the account exists and just its setup can be left over, so
  // registering again would be wrong.
  if (mode == QLatin1String("register") && user) {
    co_await retrySessionSetup();
    co_return;
  }
  // While the lock lasts no request is sent; the message is rebuilt so it shows the time still
  // left.
  if (mode == QLatin1String("mfa") && mfaLockedUntil && mfaLockedUntil->toMSecsSinceEpoch() > clock_->nowMs()) {
    failure = mfaLockMessage();
    notifyListeners();
    co_return;
  }
  QPointer<KivoraState> self(this);
  authBusy = true;
  failure.reset();
  registerConflict = false;
  notifyListeners();

  // A coroutine cannot await inside a catch handler. The error is therefore kept here, sorted into
  // flags further down, and the awaits it calls for run after that handler has ended.
  std::exception_ptr handlerFailure;
  try {
    const Json reply = co_await _authSubmit(*this, mode, body, language());
    if (!self || _disposed) co_return;
    const Json& session = field(reply, "session");
    // No session is not an error: the reply may ask for another step, and authMode selects the
    // form for it.
    if (session.is_null()) {
      if (isTrue(reply, "mfa_required")) {
        mfaChallenge = stringAt(reply, "mfa_ticket");
        authMode = QStringLiteral("mfa");
      } else if (isTrue(reply, "pending_verification")) {
        verifyTicket = stringAt(reply, "ticket");
        authMode = QStringLiteral("verify");
      } else if (mode == QLatin1String("password/forgot")) {
        authMode = QStringLiteral("reset");
        // failure doubles as the notice line here; the request itself succeeded.
        failure = t(QStringLiteral("resetSent"));
      } else if (mode == QLatin1String("password/reset")) {
        authMode = QStringLiteral("login");
      }
    } else {
      co_await _completeAuthSession(object(session));
      if (!self || _disposed) co_return;
      // The key contains the user id, so this has to wait until the session has set user.
      if (mode == QLatin1String("mfa") && user && preferences)
        preferences->setBool(QStringLiteral("mission:mfa:") + user->id(), true);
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
      std::rethrow_exception(handlerFailure);
    } catch (const ApiError& error) {
      const Json details = errorDetails(error);
      const QString& code = error.code();
      if (code == QLatin1String("account_suspended")) {
        sanction = details;
        suspended = true;
      }
      if (code == QLatin1String("mfa_locked")) {
        const Json& retry = field(details, "retry_after");
        // A fraction is cut off: 90.7 becomes 90 seconds, a deadline 90,000 ms from now. Without a
        // number the fallback applies.
        const qint64 seconds = retry.is_number() ? static_cast<qint64>(retry.get<double>()) : kMfaLockFallbackSeconds;
        mfaLockedUntil = QDateTime::fromMSecsSinceEpoch(clock_->nowMs() + seconds * 1000);
      }
      registerConflict = mode == QLatin1String("register") && error.status() == 409;
      // Has to come after mfaLockedUntil is set, because mfaLockMessage counts down to it.
      failure = code == QLatin1String("mfa_locked") ? mfaLockMessage() : t(_authErrorKey(handlerFailure, mode));
      if (code == QLatin1String("guardian_link_required")) {
        // This error can carry a session. Without one the guardian form opens; with one the
        // sign-in is completed below and the family page is shown.
        const Json& withSession = field(details, "session");
        if (withSession.is_null())
          authMode = QStringLiteral("guardian");
        else
          guardianSession = object(withSession);
      }
    } catch (...) {
      failure = t(_authErrorKey(handlerFailure, mode));
    }
    try {
      if (suspended) {
        // The gateway is disconnected while authBusy is still set, so no new submission can start
        // in between.
        co_await gateway->disconnect();
        if (!self) co_return;
      }
      if (guardianSession) {
        co_await _completeAuthSession(*guardianSession);
        if (!self) co_return;
        navigation().showPage(QStringLiteral("family"));
      }
    } catch (...) {
      raised = std::current_exception();
    }
  }
  if (!self) co_return;
  authBusy = false;
  notifyListeners();
  // Thrown last, so the form is released and listeners are told even when the follow-up work
  // failed.
  if (raised) std::rethrow_exception(raised);
}

// Passes accepting, saving and loading to _finishAuthSession as separate steps with a recorder for
// their failures. The two pending flags it returns are what retrySessionSetup later works from.
QCoro::Task<void> KivoraState::_completeAuthSession(Json session) {
  QPointer<KivoraState> self(this);
  sessionSetupFailures.clear();
  // The closures hold a QPointer instead of this, so a step that starts after the state is gone
  // does nothing.
  std::function<QCoro::Task<void>()> accept = [self, session]() -> QCoro::Task<void> {
    if (self) co_await self->acceptSession(session, false);
  };
  std::function<QCoro::Task<void>()> persist = [self]() -> QCoro::Task<void> {
    if (self) co_await self->vault->write(self->refreshToken);
  };
  std::function<QCoro::Task<void>()> boot = [self]() -> QCoro::Task<void> {
    if (self) co_await self->bootstrap();
  };
  std::function<void(QString, std::exception_ptr)> record = [self](QString stage, std::exception_ptr error) {
    if (self) self->_recordAuthSetupFailure(stage, error);
  };
  QCoro::Task<AuthSessionSetup> finishing =
      _finishAuthSession(std::move(accept), std::move(persist), std::move(boot), std::move(record));
  const AuthSessionSetup setup = co_await std::move(finishing);
  if (!self) co_return;
  persistencePending = setup.persistencePending;
  bootstrapPending = setup.bootstrapPending;
  failure.reset();
}

// Reduces an error to a short category, for example http_503 for an ApiError with status 503. The
// error's own message goes neither into the map nor into the log.
void KivoraState::_recordAuthSetupFailure(const QString& stage, std::exception_ptr error) {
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
    // The name from typeid depends on the compiler, so it suits a log but not a comparison.
    category = QString::fromLatin1(typeid(e).name());
  } catch (...) {
    category = QStringLiteral("unknown");
  }
  sessionSetupFailures[stage] = category;
  qDebug().noquote() << QStringLiteral("Kivora auth setup: stage=") + stage + QStringLiteral(" category=") + category;
}

// Repeats just the stages still pending. Each has its own try block, so a failed save does not
// keep bootstrap from running. Failures are recorded instead of thrown, and a flag is cleared only
// once its stage succeeds.
QCoro::Task<void> KivoraState::retrySessionSetup() {
  if (retryingSessionSetup || !user) co_return;
  QPointer<KivoraState> self(this);
  retryingSessionSetup = true;
  notifyListeners();
  if (persistencePending) {
    try {
      co_await vault->write(refreshToken);
      if (!self) co_return;
      persistencePending = false;
      sessionSetupFailures.remove(QStringLiteral("vault"));
    } catch (...) {
      if (!self) co_return;
      _recordAuthSetupFailure(QStringLiteral("vault"), std::current_exception());
    }
  }
  if (bootstrapPending) {
    try {
      co_await bootstrap();
      if (!self) co_return;
      bootstrapPending = false;
      sessionSetupFailures.remove(QStringLiteral("bootstrap"));
    } catch (...) {
      if (!self) co_return;
      _recordAuthSetupFailure(QStringLiteral("bootstrap"), std::current_exception());
    }
  }
  retryingSessionSetup = false;
  notifyListeners();
}

// An unsaved session takes precedence over one still loading. The loading text is also the answer
// when neither is pending, so callers need to check the flags first.
QString KivoraState::sessionSetupNotice() const {
  return persistencePending ? t(QStringLiteral("authSessionNotSaved")) : t(QStringLiteral("authSessionLoading"));
}

// ---- social sign-in -----------------------------------------------------------

QCoro::Task<std::optional<Json>> KivoraState::beginSocial() {
  QPointer<KivoraState> self(this);
  authBusy = true;
  failure.reset();
  notifyListeners();
  try {
    Json start = Json::object();
    start["provider"] = "google";
    const Json reply = co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/social/start"), start);
    if (!self) co_return std::nullopt;
    // Each start makes a new shared object, and its address identifies the attempt: pollSocial
    // compares pointers to tell whether its attempt is still the current one.
    _socialLogin = std::make_shared<const Json>(object(reply));
    co_await openExternal(stringAt(*_socialLogin, "url"));
    if (!self) co_return std::nullopt;
    // Set after the browser call, so a throw from openExternal leaves the form where it was.
    authMode = QStringLiteral("social");
    authBusy = false;
    notifyListeners();
    co_return *_socialLogin;
  } catch (...) {
    if (!self) co_return std::nullopt;
    failure = t(QStringLiteral("error"));
    authBusy = false;
    notifyListeners();
    co_return std::nullopt;
  }
}

// Makes one poll. True tells the caller to stop: signed in, another form needed, account
// suspended, or no attempt open. False means no result yet, a replaced attempt, or an error whose
// text is now in failure.
QCoro::Task<bool> KivoraState::pollSocial(Json extra) {
  if (!_socialLogin) co_return true;
  QPointer<KivoraState> self(this);
  // This copy keeps the start reply alive across the awaits, even if _socialLogin is reset
  // meanwhile.
  const std::shared_ptr<const Json> started = _socialLogin;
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
  // Extra members overwrite those of the same name, which is how a later poll can add profile
  // details.
  for (auto it = extras.begin(); it != extras.end(); ++it) body[it.key()] = it.value();

  auto current = [&] { return self && !self->_disposed && self->_socialLogin == started; };
  Json reply;
  std::exception_ptr failed;
  try {
    reply = co_await api->request(QStringLiteral("POST"), path, body);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed && _authOutcomeUncertain(failed)) {
    if (!current()) co_return false;
    // The answer was lost, not refused: the browser may already have
    // approved, so ask once more before showing anything.
    failed = nullptr;
    try {
      // Repeated once. If this fails as well, the second error is handled below like a first one.
      reply = co_await api->request(QStringLiteral("POST"), path, body);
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
      // The service needs more details. _socialLogin is kept, so the profile form can continue the
      // same attempt through extra.
      if (error.status() == 409 && field(errorDetails(error), "need").is_array()) {
        authMode = QStringLiteral("socialProfile");
        notifyListeners();
        co_return true;
      }
      // Waiting for approval is the normal case, so no error text is set and listeners are not
      // disturbed.
      if (code == QLatin1String("authorization_pending") || code == QLatin1String("pending") ||
          code == QLatin1String("social_pending"))
        co_return false;
      if (code == QLatin1String("account_suspended")) {
        sanction = errorDetails(error);
        _socialLogin.reset();
        notifyListeners();
        co_return true;
      }
      failure = errorMessage(error);
      notifyListeners();
      co_return false;
    } catch (...) {
      failure = failureMessage(std::current_exception());
      notifyListeners();
      co_return false;
    }
  }
  // Checked on success too: a reply to an abandoned attempt must not sign anyone in.
  if (!current()) co_return false;
  const Json& session = field(reply, "session");
  if (!session.is_null()) {
    co_await _completeAuthSession(object(session));
    if (!self) co_return true;
    // Dropped after setup has run, so a throw from _completeAuthSession leaves the attempt in
    // place.
    _socialLogin.reset();
    notifyListeners();
    co_return true;
  }
  if (isTrue(reply, "mfa_required")) {
    mfaChallenge = stringAt(reply, "mfa_ticket");
    authMode = QStringLiteral("mfa");
    _socialLogin.reset();
    notifyListeners();
    co_return true;
  }
  // A reply with neither a session nor an MFA request counts as unfinished.
  co_return false;
}

bool KivoraState::opensExternally(const QString& url) {
  // Strict mode makes a malformed address invalid, where the tolerant mode would try to repair it.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  // Web pages only, under the service rule: TLS, or plain http to this
  // machine (the development service's pages).
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isAllowedServiceUrl(parsed);
}

// A refused address returns quietly, so callers cannot tell it from success. An accepted one that
// does not open throws, also when no openUrl service is set.
QCoro::Task<void> KivoraState::openExternal(QString url) {
  // Addresses come from the service and from links: only web pages go to
  // the browser, never a file, a program's own scheme or plain http.
  if (!opensExternally(url)) co_return;
  bool opened = false;
  if (services_.openUrl) opened = co_await services_.openUrl(url);
  if (!opened) throw ApiError(QStringLiteral("browser_unavailable"), t(QStringLiteral("error")), 0);
}

// ---- browser approval and QR ------------------------------------------------------

QCoro::Task<Json> KivoraState::browserLoginPreview() {
  const QString code = browserLoginCode.value_or(QString());
  const QStringList previewPath = {QStringLiteral("auth"), QStringLiteral("web"), QStringLiteral("qr"), code};
  co_return object(co_await api->request(QStringLiteral("GET"), apiPath(previewPath)));
}

// Returns silently unless there is a code and a signed-in user free of restriction, sanction and
// guardian lock. If the request throws, the code stays and approval can be tried again.
QCoro::Task<void> KivoraState::approveBrowserLogin() {
  if (!browserLoginCode || !user || restricted || sanction || guardianLocked()) co_return;
  QPointer<KivoraState> self(this);
  const QString code = *browserLoginCode;
  Json body = Json::object();
  body["code"] = code.toStdString();
  body["confirm"] = true;
  co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/web/qr/approve"), body);
  if (!self) co_return;
  // Another code may have arrived during the request. If A was approved and B is now stored, B
  // must stay.
  if (browserLoginCode == code) browserLoginCode.reset();
  notifyListeners();
}

// Forgets the code locally; the service is not told of a refusal.
void KivoraState::dismissBrowserLogin() {
  browserLoginCode.reset();
  notifyListeners();
}

// Hands the action over at most once, and only to the user and session family it was stored for.
// It is cleared on a mismatch too, so a different account cannot pick it up later.
std::optional<QString> KivoraState::takePendingQr() {
  std::optional<QString> out;
  if (_pendingQrOwner && user && _pendingQrOwner->first == user->id() && _pendingQrOwner->second == sessionFamily)
    out = _pendingQr;
  _clearPendingQr();
  return out;
}

// The action and its owner go together, so an old owner cannot vouch for an action stored later.
void KivoraState::_clearPendingQr() {
  _pendingQr.reset();
  _pendingQrOwner.reset();
}

}  // namespace kivora
