// Sign-in of a new device by a QR code that a signed-in device approves.
//   POST /auth/qr/start   {"device_name", "platform"} -> {"id", "poll_secret",
//        "expires_at" (ms since the epoch), "qr" ("kivora://login/" + id +
//        "?key=" + key), "code" (the short code both devices show)}
//   POST /auth/qr/poll    {"id", "secret"} -> {"session": null} until it is
//        approved, then {"session": ...} once; 410 "qr_expired" after expiry
//   POST /auth/qr/inspect {"id", "key"} (signed in) -> {"device_name",
//        "platform", "code", "mfa_required"}
//   POST /auth/qr/approve {"id", "key", "code"?} (signed in): an approver
//        with "mfa_enabled" must give the account's two-step code
// Knob "auth.qr_lifetime_ms" (default 120000) sets how long a code lives.
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QDateTime>

namespace kivora::devservice {

namespace {

Reply unknown() { return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown sign-in request.")); }

Json* requestFor(RequestContext& ctx, const char* secretName, const QString& given) {
  Json& requests = auth::section(ctx.service, "qr");
  const std::string id = utf8(text(ctx.body, "id"));
  if (id.empty() || !requests.contains(id)) return nullptr;
  Json& request = requests[id];
  if (!sameSecret(given.toUtf8(), text(request, secretName).toUtf8())) return nullptr;
  return &request;
}

bool expired(const Json& request) {
  return QDateTime::currentMSecsSinceEpoch() >= member(request, "expires_at").get<qint64>();
}

Reply start(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString id = auth::randomKey(18);
  const QString key = auth::randomKey(24);
  const QString secret = auth::randomKey(24);
  const QString code = auth::randomCode(3) + QLatin1Char('-') + auth::randomCode(3);
  const qint64 expiresAt =
      QDateTime::currentMSecsSinceEpoch() + ctx.service.knobs().integer(QStringLiteral("auth.qr_lifetime_ms"), 120000);
  auth::section(ctx.service, "qr")[utf8(id)] = Json{{"key", utf8(key)},
                                                   {"poll_secret", utf8(secret)},
                                                   {"code", utf8(code)},
                                                   {"expires_at", expiresAt},
                                                   {"device_name", utf8(text(ctx.body, "device_name"))},
                                                   {"platform", utf8(text(ctx.body, "platform"))},
                                                   {"approved_by", ""}};
  return Reply::json(Json{{"id", utf8(id)},
                          {"poll_secret", utf8(secret)},
                          {"expires_at", expiresAt},
                          {"qr", utf8(QStringLiteral("kivora://login/") + id + QStringLiteral("?key=") + key)},
                          {"code", utf8(code)}});
}

Reply poll(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json* request = requestFor(ctx, "poll_secret", text(ctx.body, "secret"));
  if (!request) return unknown();
  if (expired(*request)) return Reply::error(410, QStringLiteral("qr_expired"), QStringLiteral("The code expired."));
  const QString approver = text(*request, "approved_by");
  if (approver.isEmpty()) return Reply::json(Json{{"session", nullptr}});
  auth::section(ctx.service, "qr").erase(utf8(text(ctx.body, "id")));
  SignInSession& session = ctx.service.store().createSession(approver, QStringLiteral("full"));
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

Reply inspect(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json* request = requestFor(ctx, "key", text(ctx.body, "key"));
  if (!request || expired(*request) || !text(*request, "approved_by").isEmpty()) return unknown();
  return Reply::json(Json{{"device_name", member(*request, "device_name")},
                          {"platform", member(*request, "platform")},
                          {"code", member(*request, "code")},
                          {"mfa_required", auth::mfaEnabled(ctx.service, ctx.userId)}});
}

Reply approve(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json* request = requestFor(ctx, "key", text(ctx.body, "key"));
  if (!request || expired(*request) || !text(*request, "approved_by").isEmpty()) return unknown();
  if (auth::mfaEnabled(ctx.service, ctx.userId) &&
      !sameSecret(text(ctx.body, "code").toUtf8(), auth::mfaCode(ctx.service, ctx.userId).toUtf8()))
    return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
  (*request)["approved_by"] = utf8(ctx.userId);
  return Reply::json(Json{{"ok", true}});
}

RouteModule reg("qr_login", [](DevService& s) {
  s.api("POST", "/auth/qr/start", start, Access::Public);
  s.api("POST", "/auth/qr/poll", poll, Access::Public);
  s.api("POST", "/auth/qr/inspect", inspect);
  s.api("POST", "/auth/qr/approve", approve);
});

}  // namespace

}  // namespace kivora::devservice
