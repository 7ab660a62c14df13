// Until the sign-in submitter of the data layer is in place, forms go to the
// service directly: the same paths, bodies and reply checks, without the
// recovery of a registration whose answer was lost.
#include "state/auth_flow_link.h"

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/format_error.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

bool sessionReply(const Json& reply) {
  const Json& session = field(reply, "session");
  return session.is_object() && !stringAt(session, "access").isEmpty() && !stringAt(session, "refresh").isEmpty() &&
         !stringAt(field(session, "user"), "id").isEmpty();
}

bool mfaReply(const Json& reply) { return isTrue(reply, "mfa_required") && !stringAt(reply, "mfa_ticket").isEmpty(); }

bool verificationReply(const Json& reply) {
  return isTrue(reply, "pending_verification") && !stringAt(reply, "ticket").isEmpty();
}

}  // namespace

QCoro::Task<Json> _authSubmit(KivoraState& state, QString mode, Json body, QString locale) {
  Json copy = object(body);
  if (mode == QLatin1String("register")) copy["locale"] = locale.toStdString();
  const Json reply = object(co_await state.api->request(QStringLiteral("POST"), QStringLiteral("/auth/") + mode, copy));
  const bool checked = mode == QLatin1String("register") || mode == QLatin1String("verify-email") ||
                       mode == QLatin1String("login") || mode == QLatin1String("mfa");
  if (checked && !sessionReply(reply) && !mfaReply(reply) &&
      !(mode == QLatin1String("register") && verificationReply(reply)))
    throw FormatError("auth response");
  co_return reply;
}

void _authFlowClear(KivoraState&) {}

QCoro::Task<AuthSessionSetup> _finishAuthSession(std::function<QCoro::Task<void>()> accept,
                                                 std::function<QCoro::Task<void>()> persist,
                                                 std::function<QCoro::Task<void>()> bootstrap,
                                                 std::function<void(QString, std::exception_ptr)> record) {
  AuthSessionSetup out;
  co_await accept();
  try {
    co_await persist();
  } catch (...) {
    record(QStringLiteral("vault"), std::current_exception());
    out.persistencePending = true;
  }
  try {
    co_await bootstrap();
  } catch (...) {
    record(QStringLiteral("bootstrap"), std::current_exception());
    out.bootstrapPending = true;
  }
  co_return out;
}

bool _authOutcomeUncertain(std::exception_ptr failure) {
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

QString _authErrorKey(std::exception_ptr failure, const QString& mode) {
  try {
    std::rethrow_exception(failure);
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
    return QStringLiteral("authUnexpectedError");
  }
}

}  // namespace kivora
