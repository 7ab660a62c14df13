// One translated sentence for every failure that reaches a person. Only keys
// are looked up here: a response body, a service message or a token never
// becomes part of a failure text or of the diagnostic line.
#include <QDebug>
#include <typeinfo>

#include "data/transport_error.h"
#include "model/format_error.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Turns a failure into a translated sentence in two stages. failureMessage rethrows the stored
// exception and sorts it by type; an ApiError goes on to errorMessage, which walks down a list of
// codes and statuses and returns at the first match. What neither stage recognises ends in the
// general "error" text, and an unexpected exception also leaves a diagnostic line. The order of
// the tests is part of the result in both stages.
bool oneOf(const QString& code, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (code == QLatin1String(c)) return true;
  return false;
}

}  // namespace

// Precise codes come before the broad status tests, because one answer can carry both: a 403 with
// link_forbidden gives messageLinkForbidden, not noPermission. A new code belongs above the
// notFound test. Where t(code) is used, the code doubles as the translation key, so renaming one
// means renaming the other.
QString KivoraState::errorMessage(const ApiError& error) const {
  const QString& code = error.code();
  const int status = error.status();
  if (oneOf(code, {"dm_friends_only", "dm_server_members_only", "dm_blocked", "dm_teen_friends_only"})) return t(code);
  if (code == QLatin1String("clip_pin_limit")) return t(QStringLiteral("liveClipLimit"));
  if (code == QLatin1String("teen_clip_disabled")) return t(QStringLiteral("liveClipTeen"));
  if (oneOf(code, {"clips_disabled", "clips_unavailable"})) return t(QStringLiteral("liveClipsDisabled"));
  if (code == QLatin1String("link_forbidden")) return t(QStringLiteral("messageLinkForbidden"));
  if (code == QLatin1String("poll_closed")) return t(QStringLiteral("pollClosed"));
  if (oneOf(code, {"poll_dm_unsupported", "thread_has_replies"})) return t(code);
  if (code == QLatin1String("live_poll_active")) return t(QStringLiteral("livePollAlreadyActive"));
  if (code == QLatin1String("adult_verification_required")) return t(QStringLiteral("ageVerificationRequired"));
  // The one text not looked up here: the session area supplies the message for a locked second
  // factor.
  if (code == QLatin1String("mfa_locked")) return session().mfaLockMessage();
  if (code == QLatin1String("executable_blocked")) return t(QStringLiteral("executableBlocked"));
  if (code == QLatin1String("file_hidden_safety")) return t(QStringLiteral("fileHiddenSafety"));
  if (oneOf(code,
            {"guardian_live_required", "spend_limit_reached", "limit_can_only_decrease", "guardian_controls_required",
             "invalid_brl_price", "guardian_must_verify", "age_verification_unavailable"}))
    return t(code);
  if (code == QLatin1String("browser_media_unavailable")) return t(QStringLiteral("webMediaUnavailable"));
  if (code == QLatin1String("browser_screen_unavailable")) return t(QStringLiteral("webScreenUnavailable"));
  if (code == QLatin1String("voice_unavailable")) return t(QStringLiteral("voiceUnavailable"));
  if (error.notFound()) return t(QStringLiteral("resourceNotFound"));
  if (status == 401 || code == QLatin1String("session_expired")) return t(QStringLiteral("sessionRevoked"));
  if (status == 403 || code == QLatin1String("forbidden")) return t(QStringLiteral("noPermission"));
  if (status == 429) return t(QStringLiteral("actionRateLimited"));
  // 502 and above read as a service out of reach. A 500 or 501 without a known code falls through
  // to the general text at the end.
  if (code == QLatin1String("offline") || status >= 502) return t(QStringLiteral("offline"));
  if (code == QLatin1String("profileImageSize")) return t(QStringLiteral("profileImageSize"));
  if (code == QLatin1String("profileImageInvalid")) return t(QStringLiteral("profileImageInvalid"));
  if (code == QLatin1String("session_changed")) return t(QStringLiteral("sessionRevoked"));
  return t(QStringLiteral("error"));
}

QString KivoraState::failureMessage(std::exception_ptr failure, const QString& trace) const {
  QString described;
  try {
    // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    return errorMessage(e);
  } catch (const TimeoutError&) {
    return t(QStringLiteral("offline"));
  } catch (const TransportError&) {
    // Refused, reset, lost, host not found, failed TLS handshake, aborted.
    return t(QStringLiteral("offline"));
  } catch (const nlohmann::json::exception& e) {
    // Their messages quote the text being parsed, which may be a reply body.
    described = QStringLiteral("malformed JSON (error %1)").arg(e.id);
  } catch (const std::exception& e) {
    // Cut to 300 characters so that a long message cannot flood the log.
    described = QString::fromUtf8(e.what()).left(300);
  } catch (...) {
    described = QStringLiteral("unknown failure");
  }
  // Reached by the last three handlers alone; API, timeout and transport failures have returned by
  // now. noquote prints the text as it is, so the line break before the trace stays a line break.
  qDebug().noquote() << QStringLiteral("Kivora unexpected failure: ") + described + QLatin1Char('\n') + trace;
  return t(QStringLiteral("error"));
}

}  // namespace kivora
