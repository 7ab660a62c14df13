// Session acceptance, the shared token refresh, the start-up's resumed
// session, the account's gateway events, the local sign-out after the
// service refused the refresh token, and what the root's sign-outs ask of
// the session.
#include <QDebug>
#include <cmath>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "model/format_error.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "services/push/mobile_push.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// "exp" of a JSON Web Token's payload, in whole seconds; none when the token
// cannot be read that far.
std::optional<qint64> expiryOf(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() < 2) return std::nullopt;
  QByteArray payload = parts.at(1).toLatin1();
  while (payload.size() % 4 != 0) payload.append('=');
  const auto decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const Json claims = parseJson(*decoded);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  const Json& exp = field(claims, "exp");
  if (!exp.is_number()) return std::nullopt;
  const double seconds = std::trunc(exp.get<double>());
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12) return std::nullopt;
  return static_cast<qint64>(seconds);
}

}  // namespace

QCoro::Task<void> SessionArea::acceptSession(Json session, bool persist) {
  QPointer<SessionArea> self(this);
  KivoraState& s = root();
  User next(object(field(session, "user")));
  const QString nextId = next.id();
  const bool sameUser = user_ && user_->id() == nextId;
  const Json& familyValue = field(session, "session_family");
  const std::optional<QString> family =
      familyValue.is_string() ? std::optional<QString>(string(familyValue)) : std::nullopt;
  const bool newFamily = family && family != sessionFamily_;
  if (sameUser) {
    if (newFamily) _clearPendingQr();
  } else {
    _clearPendingQr();
    sessionFamily_.reset();
  }
  const QString access = string(field(session, "access"));
  if (access.isEmpty() || nextId.isEmpty()) throw FormatError("session");

  if (user_ && (!sameUser || newFamily)) {
    // Another account, or this one in a new session family: the toasts
    // shown to the session that ends here are withdrawn (their presses
    // would do nothing now).
    QCoro::Task<void> withdrawing = s.alerts().clearPrivateCache();
    co_await std::move(withdrawing);
    if (!self) co_return;
  }

  if (user_ && !sameUser) {
    // Another account signs in over this one: this computer forgets the
    // previous one in every area as logout does, without asking the service.
    const QString previous = user_->id();
    _forgetAccountSteps();
    user_.reset();
    revision().step();
    QCoro::Task<void> ending = s.voice().endMediaLocally();
    co_await std::move(ending);
    if (!self) co_return;
    QCoro::Task<void> forgetting = root().forgetAccountInAreas(previous);
    co_await std::move(forgetting);
    if (!self) co_return;
  } else if (!sameUser || newFamily) {
    // The same account in a new session family keeps its lists for the
    // bootstrap that follows to replace.
    s.messages().leaveSession();
    s.community().forgetSessionCaches();
  }
  user_ = std::move(next);
  if (family) sessionFamily_ = family;
  restricted_ = isText(field(session, "access_scope"), "standing_only");
  s.api().setStandingOnly(restricted_);
  if (restricted_) {
    Json hint = Json::object();
    hint["reason"] = s.t(QStringLiteral("restrictionHint")).toStdString();
    sanction_ = std::move(hint);
  } else {
    sanction_.reset();
  }
  mfaLockedUntil_.reset();
  s.api().setAccessToken(access);

  accessExpiry_ = QDateTime::fromMSecsSinceEpoch(s.clock().nowMs() + kAccessFallbackSeconds * 1000);
  if (auto exp = expiryOf(access)) accessExpiry_ = QDateTime::fromMSecsSinceEpoch(*exp * 1000);

  // A reply without a refresh token leaves nothing to renew the session with.
  const QString refresh = string(field(session, "refresh"));
  refreshToken_ = refresh.isEmpty() ? std::nullopt : std::optional<QString>(refresh);
  revision().step();
  if (persist) {
    co_await s.vault().write(refreshToken_);
    if (!self) co_return;
  }
  authMode_ = QStringLiteral("login");
  failure_.reset();
  revision().step();
}

void SessionArea::_connectGateway(QString token) { root().gateway().connect(std::move(token)); }

QCoro::Task<bool> SessionArea::refresh() {
  QPointer<SessionArea> self(this);
  // Named, not temporaries of the co_await: GCC 12 may destroy those twice.
  auto refresh = [](QPointer<SessionArea> self) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->_doRefresh();
  };
  std::function<QCoro::Task<bool>()> start = [refresh, self] { return refresh(self); };
  QCoro::Task<bool> flight = _refreshing_.run(std::move(start));
  co_return co_await std::move(flight);
}

QCoro::Task<bool> SessionArea::_doRefresh() {
  if (!refreshToken_ || disposed()) co_return false;
  QPointer<SessionArea> self(this);
  // The token this run spends: when a sign-out or another sign-in replaced it
  // meanwhile, the answer belongs to a session that is gone.
  const QString spent = *refreshToken_;
  Json refreshBody = Json::object();
  refreshBody["refresh"] = spent.toStdString();
  Json reply;
  std::optional<ApiError> refused;
  try {
    reply = co_await root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), refreshBody);
  } catch (const ApiError& e) {
    if (!self || disposed() || refreshToken_ != spent) co_return false;
    if (e.status() != 401 && e.status() != 403) co_return false;
    refused = e;
  }
  if (refused) {
    co_await _signOutAfterRefusal(*refused);
    co_return false;
  }
  if (!self || disposed() || refreshToken_ != spent) co_return false;
  co_await acceptSession(object(field(object(reply), "session")), true);
  co_return true;
}

QCoro::Task<void> SessionArea::resume(std::optional<QString> storedToken) {
  QPointer<SessionArea> self(this);
  refreshToken_ = std::move(storedToken);
  if (!refreshToken_) co_return;
  try {
    const bool renewed = co_await refresh();
    if (self && !disposed() && renewed) co_await bootstrap();
  } catch (...) {
    if (!self) co_return;
    failure_ = root().failureMessage(std::current_exception());
    revision().step();
  }
}

QCoro::Task<void> SessionArea::_signOutAfterRefusal(ApiError error) {
  QPointer<SessionArea> self(this);
  KivoraState& s = root();
  // The restricted page shows the sanction that refused the session.
  std::optional<Json> sanction = sanction_;
  if (error.code() == QLatin1String("account_suspended")) {
    Json details = object(error.body());
    const Json inner = object(field(error.body(), "error"));
    for (auto it = inner.begin(); it != inner.end(); ++it) details[it.key()] = it.value();
    sanction = std::move(details);
  }
  restricted_ = false;
  s.api().setStandingOnly(false);
  detach(s.desktop().mobilePush().detach(false), "push detach");
  const QString signedOutId = user_ ? user_->id() : QString();

  QCoro::Task<void> writing = s.vault().write(std::nullopt);
  co_await std::move(writing);
  if (!self) co_return;
  forgetAccount();
  sanction_ = std::move(sanction);
  revision().step();

  QCoro::Task<void> ending = root().voice().endMediaLocally();
  co_await std::move(ending);
  if (!self) co_return;
  QCoro::Task<void> disconnecting = root().gateway().disconnect();
  co_await std::move(disconnecting);
  if (!self) co_return;
  // The areas forget the account in the order logout takes.
  QCoro::Task<void> forgetting = root().forgetAccountInAreas(signedOutId);
  co_await std::move(forgetting);
  if (!self) co_return;
  root().notifyListeners();
}

bool SessionArea::receiveReady(const Json& payload) {
  const Json& userMap = field(payload, "user");
  // A READY names the account its connection was opened for. One of another
  // account (the previous connection's, arriving after a switch) or one
  // arriving while nobody is signed in is dropped whole: it would bring that
  // account back. The first READY after a sign-in matches the user the
  // sign-in gave.
  if (!userMap.is_null() && (!user_ || !dispatch::sameText(field(userMap, "id"), field(user_->json(), "id"))))
    return false;
  const Json& family = field(payload, "session_family");
  if (sessionFamily_ && !family.is_null() && string(family) != *sessionFamily_) root().community()._resetTypingStyle();
  if (!family.is_null()) sessionFamily_ = string(family);
  if (!userMap.is_null()) user_ = User(object(userMap));
  revision().step();
  return true;
}

void SessionArea::receiveUserUpdate(const Json& changes) {
  if (!user_) return;
  user_ = User(dispatch::mergedOver(user_->json(), changes));
  revision().step();
}

void SessionArea::receiveSessionsUpdate() {
  ++sessionsRevision_;
  revision().step();
}

void SessionArea::receiveSanction(Json sanction) {
  sanction_ = std::move(sanction);
  revision().step();
  detach(root().sessionRevoked(), "sanction sign-out");
}

void SessionArea::holdSanctionDuringRevocation() {
  restricted_ = true;
  publish();
}

void SessionArea::endRevokedSession(std::optional<Json> heldSanction) {
  KivoraState& s = root();
  restricted_ = false;
  s.api().setStandingOnly(false);
  _clearPendingQr();
  user_.reset();
  authMode_ = QStringLiteral("login");
  sanction_ = std::move(heldSanction);
  if (!sanction_) failure_ = s.t(QStringLiteral("sessionRevoked"));
  revision().step();
}

void SessionArea::abandonSocialLogin() {
  _socialLogin_.reset();
  revision().step();
}

QCoro::Task<void> SessionArea::revokeOnService() {
  Json body = Json::object();
  body["refresh"] = refreshToken_ ? Json(refreshToken_->toStdString()) : Json();
  co_await root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/logout"), body);
}

}  // namespace kivora
