/*
 * Sends sign-in forms through the injected post_ callback and works out what to do when the answer
 * leaves the result open. submit() remembers the credentials of a registration, and recover() uses
 * them to log in when the account may already exist. If that login yields nothing, submit()
 * carries on or rethrows the original failure. The remembered credentials and both flags describe
 * the same attempt and are reset together by clear(). The free functions order the steps after a
 * sign-in and classify its failures.
 */
#include "data/auth_flow.h"

#include "data/api_error.h"
#include "model/async/clock.h"
#include "model/format_error.h"

namespace kivora {

namespace {

bool nonEmptyText(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// Both tokens and the user id must be non-empty texts. submit() forgets the credentials on such a
// reply, so a half-filled session must not pass.
bool sessionReply(const Json& reply) {
  const Json& session = field(reply, "session");
  return session.is_object() && nonEmptyText(field(session, "access")) && nonEmptyText(field(session, "refresh")) &&
         nonEmptyText(field(field(session, "user"), "id"));
}

// Compared with a JSON true, so the text "true" or the number 1 does not count.
bool mfaReply(const Json& reply) {
  return field(reply, "mfa_required") == Json(true) && nonEmptyText(field(reply, "mfa_ticket"));
}

bool verificationReply(const Json& reply) {
  return field(reply, "pending_verification") == Json(true) && nonEmptyText(field(reply, "ticket"));
}

bool sessionOrMfa(const Json& reply) { return sessionReply(reply) || mfaReply(reply); }

// Overwrites the characters this object holds before letting them go.
void wipe(QString& text) {
  text.detach();
  text.fill(QChar(u'\0'));
  text.clear();
}

// An exception_ptr can only be inspected by rethrowing it, and it must not be null here.
bool isConflict(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    return e.status() == 409;
  } catch (...) {
    return false;
  }
}

}  // namespace

AuthFlow::AuthFlow(Post post) : post_(std::move(post)) {}

AuthFlow::~AuthFlow() { clear(); }

void AuthFlow::clear() {
  if (credentials_) {
    wipe(credentials_->password);
    credentials_.reset();
  }
  uncertain_ = false;
  pendingVerification_ = false;
  ++generation_;
}

QCoro::Task<std::optional<Json>> AuthFlow::recover() {
  if (!credentials_) co_return std::nullopt;
  const quint64 generation = generation_;
  Json body = Json::object();
  body["email"] = credentials_->email.toStdString();
  body["password"] = credentials_->password.toStdString();
  std::optional<Json> reply;
  try {
    reply = co_await post_(QStringLiteral("login"), std::move(body));
  } catch (...) {
    // The failed login is swallowed so that submit() can report the original failure. The
    // credentials stay, and a later attempt can recover again.
    co_return std::nullopt;
  }
  if (!reply || !sessionOrMfa(*reply)) co_return std::nullopt;
  // When the memory has moved on during the wait, only the clearing is skipped; the reply is still
  // returned.
  if (generation == generation_) clear();
  co_return reply;
}

QCoro::Task<Json> AuthFlow::submit(QString mode, Json body, QString locale) {
  const bool registering = mode == QLatin1String("register");
  const bool verifying = mode == QLatin1String("verify-email");
  if (registering) {
    // The address is trimmed and lower-cased, so " Ann@X" and "ann@x" count as the same account.
    // The password is compared exactly.
    Credentials candidate{string(field(body, "email")).trimmed().toLower(), string(field(body, "password"))};
    const bool same =
        credentials_ && credentials_->email == candidate.email && credentials_->password == candidate.password;
    // Runs before the new credentials are stored. It also resets the flags, so doubt about one
    // account does not trigger a recovery for another.
    if (!same) clear();
    if (credentials_) wipe(credentials_->password);
    credentials_ = std::move(candidate);
    // An earlier attempt may already have created the account, so a login is tried before
    // registering again. If it gives nothing, the registration is still sent.
    if (uncertain_ || pendingVerification_) {
      if (auto reply = co_await recover()) co_return std::move(*reply);
    }
  } else if (verifying) {
    // A pending verification alone does not trigger a login here, since that is the expected state
    // while the code is being entered.
    if (uncertain_) {
      if (auto reply = co_await recover()) co_return std::move(*reply);
    }
  } else {
    clear();
  }

  // Kept outside the handler because C++ does not allow co_await inside a catch block, and
  // recovery has to wait.
  std::exception_ptr failure;
  try {
    Json copy = body;
    if (registering) copy["locale"] = locale.toStdString();
    Json reply = co_await post_(mode, std::move(copy));
    const bool strict = registering || verifying || mode == QLatin1String("login") || mode == QLatin1String("mfa");
    // The password modes are exempt and return their reply unchecked. The error thrown here lands
    // in the catch below, so a registration answered with {} counts as uncertain and leads to a
    // recovery.
    if (strict && !sessionOrMfa(reply) && !(registering && verificationReply(reply)))
      throw FormatError("auth response");
    if (registering && field(reply, "pending_verification") == Json(true)) pendingVerification_ = true;
    if (sessionOrMfa(reply)) clear();
    co_return reply;
  } catch (...) {
    failure = std::current_exception();
  }

  if ((registering || verifying) && credentials_) {
    // A 409 on a first registration is a plain refusal and is rethrown. After a time-out the same
    // 409 may stem from the lost attempt, so a login is tried.
    if (authOutcomeUncertain(failure) || ((uncertain_ || pendingVerification_) && isConflict(failure))) {
      // Set before recovering, so if the login fails too, the next submission starts with another
      // recovery.
      uncertain_ = true;
      if (auto reply = co_await recover()) co_return std::move(*reply);
    }
  }
  std::rethrow_exception(failure);
}

// A failure in accept reaches the caller and stops the sequence. A failed persist does not stop
// bootstrap.
QCoro::Task<AuthSessionOutcome> finishAuthSession(
    std::function<QCoro::Task<void>()> accept, std::function<QCoro::Task<void>()> persist,
    std::function<QCoro::Task<void>()> bootstrap,
    std::function<void(const QString& stage, std::exception_ptr failure)> recordFailure) {
  co_await accept();
  AuthSessionOutcome outcome;
  std::exception_ptr failure;
  try {
    co_await persist();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    recordFailure(QStringLiteral("vault"), failure);
    outcome.persistencePending = true;
    // Reset so that a persist failure is not taken for a bootstrap failure below.
    failure = nullptr;
  }
  try {
    co_await bootstrap();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    recordFailure(QStringLiteral("bootstrap"), failure);
    outcome.bootstrapPending = true;
  }
  co_return outcome;
}

bool authOutcomeUncertain(std::exception_ptr failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const TimeoutError&) {
    return true;
  } catch (const FormatError&) {
    return true;
  } catch (const ApiError& e) {
    return e.code() == QLatin1String("offline") || e.status() >= 500;
  } catch (...) {
    return false;
  }
}

// The first match wins, so order matters: a status of 500 with code "invalid_code" gives
// "authServerError". The mode changes only the meaning of 409 and 401; a 409 outside registration
// falls through to the later checks. A null failure gives the unexpected-error key.
QString authErrorKey(std::exception_ptr failure, const QString& mode) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const TimeoutError&) {
    return QStringLiteral("authNetworkError");
  } catch (const FormatError&) {
    return QStringLiteral("authResponseError");
  } catch (const ApiError& e) {
    const QString& code = e.code();
    const int status = e.status();
    if (code == QLatin1String("account_suspended")) return QStringLiteral("accountRestricted");
    if (code == QLatin1String("underage")) return QStringLiteral("underage");
    if (code == QLatin1String("guardian_link_required")) return QStringLiteral("guardianRequired");
    if (code == QLatin1String("offline")) return QStringLiteral("authNetworkError");
    if (status >= 500) return QStringLiteral("authServerError");
    if (status == 409 && mode == QLatin1String("register")) return QStringLiteral("authAccountExists");
    if (status == 429 || code == QLatin1String("rate_limited")) return QStringLiteral("actionRateLimited");
    if (code == QLatin1String("invalid_code")) return QStringLiteral("authInvalidCode");
    if (code == QLatin1String("name_not_allowed")) return QStringLiteral("authNameNotAllowed");
    if (status == 401 && mode == QLatin1String("login")) return QStringLiteral("authInvalidCredentials");
    if (status == 400 || code == QLatin1String("bad_request")) return QStringLiteral("authValidationError");
    return QStringLiteral("authUnexpectedError");
  } catch (...) {
  }
  return QStringLiteral("authUnexpectedError");
}

}  // namespace kivora
