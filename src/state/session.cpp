// Session acceptance, the shared token refresh and the local sign-out after
// the service refused the refresh token.
#include <QDebug>
#include <cmath>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "model/format_error.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "services/push/mobile_push.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// "exp" of a JSON Web Token's payload, in whole seconds; none when the token
// cannot be read that far.
std::optional<qint64> expiryOf(const QString& token) {
  // The payload is the second dot-separated part, so two parts are enough here; the signature is
  // neither needed nor checked for reading the time.
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() < 2) return std::nullopt;
  // Tokens carry base64url without padding, so it is filled up to a multiple of four: 10
  // characters get two "=".
  QByteArray payload = parts.at(1).toLatin1();
  while (payload.size() % 4 != 0) payload.append('=');
  // With the abort option a foreign character makes the whole decoding fail instead of being
  // skipped, which ends in "none" below.
  const auto decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const Json claims = parseJson(*decoded);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  const Json& exp = field(claims, "exp");
  if (!exp.is_number()) return std::nullopt;
  const double seconds = std::trunc(exp.get<double>());
  // Checked before the cast, because converting a double outside the range of qint64 is undefined.
  // The bound also leaves room for the caller's step to milliseconds: 9.0e12 * 1000 still fits.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12) return std::nullopt;
  return static_cast<qint64>(seconds);
}

}  // namespace

// Puts a session in place of the current one. What belongs to the previous session is dropped only
// when the user or the session family differs, so a plain token refresh of the same sign-in leaves
// messages and badges alone. Throws FormatError when the access token or the user id is empty,
// before the user and the tokens are touched.
QCoro::Task<void> KivoraState::acceptSession(Json session, bool persist) {
  QPointer<KivoraState> self(this);
  User next(object(field(session, "user")));
  const QString nextId = next.id();
  const bool sameUser = user && user->id() == nextId;
  const Json& familyValue = field(session, "session_family");
  const std::optional<QString> family =
      familyValue.is_string() ? std::optional<QString>(string(familyValue)) : std::nullopt;
  // A session that names no family never counts as new, and for the same user the known family
  // then stays. With "a" known, "b" is new, while "a" or none is not.
  const bool newFamily = family && family != sessionFamily;
  if (sameUser) {
    if (newFamily) _clearPendingQr();
  } else {
    _clearPendingQr();
    sessionFamily.reset();
  }
  const QString access = string(field(session, "access"));
  if (access.isEmpty() || nextId.isEmpty()) throw FormatError("session");

  if (!sameUser || newFamily) {
    messages().leaveSession();
    _resetTypingStyle();
    chatAttention.clear();
    _attentionGenerations.clear();
    _clearSocialInvitations();
    _clearGameMasterBadges();
  }
  // Moved only now: nextId and sameUser were taken from the old and new records above.
  user = std::move(next);
  if (family) sessionFamily = family;
  restricted = isText(field(session, "access_scope"), "standing_only");
  api->setStandingOnly(restricted);
  if (restricted) {
    Json hint = Json::object();
    hint["reason"] = t(QStringLiteral("restrictionHint")).toStdString();
    sanction = std::move(hint);
  } else {
    sanction.reset();
  }
  mfaLockedUntil.reset();
  api->setAccessToken(access);

  // The fallback is set first and stands whenever the token's own expiry cannot be read. An "exp"
  // of 1700000000 replaces it with 1700000000000 ms.
  accessExpiry = QDateTime::fromMSecsSinceEpoch(clock_->nowMs() + kAccessFallbackSeconds * 1000);
  if (auto exp = expiryOf(access)) accessExpiry = QDateTime::fromMSecsSinceEpoch(*exp * 1000);

  // Replaced in memory before the vault is awaited, so a refresh that is still under way sees
  // during that wait that the token it spent is no longer the current one.
  refreshToken = string(field(session, "refresh"));
  if (persist) {
    co_await vault->write(refreshToken);
    if (!self) co_return;
  }
  authMode = QStringLiteral("login");
  failure.reset();
}

// Runs _doRefresh through _refreshing and passes its result on. The start function holds a guarded
// pointer and tests it when it runs, so a state destroyed by then yields false.
QCoro::Task<bool> KivoraState::refresh() {
  QPointer<KivoraState> self(this);
  // Named, not temporaries of the co_await: GCC 12 may destroy those twice.
  std::function<QCoro::Task<bool>()> start = [self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->_doRefresh();
  };
  QCoro::Task<bool> flight = _refreshing.run(std::move(start));
  co_return co_await std::move(flight);
}

// Trades the refresh token for a new session. True means the new session was accepted; a missing
// token, a disposed state, a replaced token or any ApiError gives false, and other exceptions
// reach the caller.
QCoro::Task<bool> KivoraState::_doRefresh() {
  if (!refreshToken || _disposed) co_return false;
  QPointer<KivoraState> self(this);
  // The token this run spends: when a sign-out or another sign-in replaced it
  // meanwhile, the answer belongs to a session that is gone.
  const QString spent = *refreshToken;
  Json refreshBody = Json::object();
  refreshBody["refresh"] = spent.toStdString();
  Json reply;
  std::optional<ApiError> refused;
  try {
    reply = co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), refreshBody);
  } catch (const ApiError& e) {
    // Tested before the status, so that a refusal of an already replaced token cannot sign out the
    // session that took its place.
    if (!self || _disposed || refreshToken != spent) co_return false;
    // Only 401 and 403 mean that the token was refused. After a 500, for example, the session and
    // its token stay for a later attempt.
    if (e.status() != 401 && e.status() != 403) co_return false;
    // A catch block may not contain co_await, so the error is copied out and the sign-out runs
    // after it.
    refused = e;
  }
  if (refused) {
    co_await _signOutAfterRefusal(*refused);
    co_return false;
  }
  if (!self || _disposed || refreshToken != spent) co_return false;
  co_await acceptSession(object(field(object(reply), "session")), true);
  co_return true;
}

// Takes the error by value because it has to outlive the suspensions. After each wait the state is
// tested again, since it may have been destroyed meanwhile.
QCoro::Task<void> KivoraState::_signOutAfterRefusal(ApiError error) {
  QPointer<KivoraState> self(this);
  if (error.code() == QLatin1String("account_suspended")) {
    Json details = object(error.body());
    const Json inner = object(field(error.body(), "error"));
    // Members of the inner "error" object win over those beside it: {"a":1,"error":{"a":2}} gives
    // "a" the value 2, and "error" itself stays in.
    for (auto it = inner.begin(); it != inner.end(); ++it) details[it.key()] = it.value();
    sanction = std::move(details);
  }
  restricted = false;
  api->setStandingOnly(false);
  detach(mobilePush().detach(false), "push detach");
  // Copied before the user is reset, because the preference keys removed at the end are built from
  // it.
  const QString signedOutId = user ? user->id() : QString();

  co_await vault->write(std::nullopt);
  if (!self) co_return;
  refreshToken.reset();
  api->setAccessToken(std::nullopt);
  sessionFamily.reset();

  _clearPendingQr();

  user.reset();
  navigation().forgetAccount();
  guilds.clear();
  ++guildsRevision;
  setDms({});
  members.clear();
  ++membersRevision;
  relationships.clear();
  ++relationshipsRevision;

  _clearSocialInvitations();
  _clearGameMasterBadges();

  messages().forgetAccount();
  _resetTypingStyle();
  _resetCommunityLive();
  presences.clear();

  co_await voice().endMediaLocally();
  if (!self) co_return;
  co_await gateway->disconnect();
  if (!self) co_return;

  co_await voice().setActivityScanning(false);
  if (!self) co_return;
  // For id "42" the start is "messages.42."; the closing dot keeps the keys of account "421".
  // Without an id nothing is removed.
  if (!signedOutId.isEmpty())
    co_await _removePreferencesStartingWith(QStringLiteral("messages.") + signedOutId + QLatin1Char('.'));
  if (!self) co_return;
  notifyListeners();
}

QCoro::Task<void> KivoraState::_removePreferencesStartingWith(QString start) {
  if (!preferences) co_return;
  // The loop walks a list taken beforehand, so removing entries does not disturb it.
  const QStringList keys = preferences->keys();
  for (const QString& key : keys)
    if (key.startsWith(start)) preferences->remove(key);
  co_return;
}

}  // namespace kivora
