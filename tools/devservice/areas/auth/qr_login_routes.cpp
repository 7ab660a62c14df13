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

Reply unknown() { return Reply::notFound(QStringLiteral("Unknown sign-in request.")); }

// The request named by the body's "id" when `given` is its secret of that kind.
DeviceSignIn* requestFor(RequestContext& ctx, QString DeviceSignIn::*secret, const QString& given) {
  auto& requests = auth::state(ctx.service).device;
  const QString id = text(ctx.body, "id");
  auto found = id.isEmpty() ? requests.end() : requests.find(id);
  if (found == requests.end()) return nullptr;
  if (!sameSecret(given.toUtf8(), (found->second.*secret).toUtf8())) return nullptr;
  return &found->second;
}

bool expired(const DeviceSignIn& request) { return QDateTime::currentMSecsSinceEpoch() >= request.expiresAtMs; }

Reply startQrLogin(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString id = auth::randomKey(18);
  DeviceSignIn request;
  request.key = auth::randomKey(24);
  request.pollSecret = auth::randomKey(24);
  request.code = auth::randomCode(3) + QLatin1Char('-') + auth::randomCode(3);
  request.expiresAtMs =
      QDateTime::currentMSecsSinceEpoch() + ctx.service.knobs().integer(QStringLiteral("auth.qr_lifetime_ms"), 120000);
  request.deviceName = text(ctx.body, "device_name");
  request.platform = text(ctx.body, "platform");
  const Json reply{{"id", utf8(id)},
                   {"poll_secret", utf8(request.pollSecret)},
                   {"expires_at", request.expiresAtMs},
                   {"qr", utf8(QStringLiteral("kivora://login/") + id + QStringLiteral("?key=") + request.key)},
                   {"code", utf8(request.code)}};
  auth::state(ctx.service).device[id] = std::move(request);
  return Reply::json(reply);
}

Reply poll(RequestContext& ctx) {
  auth::noteReceived(ctx);
  DeviceSignIn* request = requestFor(ctx, &DeviceSignIn::pollSecret, text(ctx.body, "secret"));
  if (!request) return unknown();
  if (expired(*request)) return Reply::error(410, QStringLiteral("qr_expired"), QStringLiteral("The code expired."));
  const QString approver = request->approvedBy;
  if (approver.isEmpty()) return Reply::json(Json{{"session", nullptr}});
  auth::state(ctx.service).device.erase(text(ctx.body, "id"));
  SignInSession& session = ctx.service.store().sessions().create(approver, QStringLiteral("full"));
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

Reply inspect(RequestContext& ctx) {
  auth::noteReceived(ctx);
  DeviceSignIn* request = requestFor(ctx, &DeviceSignIn::key, text(ctx.body, "key"));
  if (!request || expired(*request) || !request->approvedBy.isEmpty()) return unknown();
  return Reply::json(Json{{"device_name", utf8(request->deviceName)},
                          {"platform", utf8(request->platform)},
                          {"code", utf8(request->code)},
                          {"mfa_required", auth::mfaEnabled(ctx.service, ctx.userId)}});
}

Reply approveQrLogin(RequestContext& ctx) {
  auth::noteReceived(ctx);
  DeviceSignIn* request = requestFor(ctx, &DeviceSignIn::key, text(ctx.body, "key"));
  if (!request || expired(*request) || !request->approvedBy.isEmpty()) return unknown();
  if (auth::mfaEnabled(ctx.service, ctx.userId) &&
      !sameSecret(text(ctx.body, "code").toUtf8(), auth::mfaCode(ctx.service, ctx.userId).toUtf8()))
    return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
  request->approvedBy = ctx.userId;
  return Reply::json(Json{{"ok", true}});
}

RouteModule qrLoginRoutes("qr_login", [](DevService& s) {
  s.store().addArea<AuthState>();
  s.api("POST", "/auth/qr/start", startQrLogin, Access::Public);
  s.api("POST", "/auth/qr/poll", poll, Access::Public);
  s.api("POST", "/auth/qr/inspect", inspect);
  s.api("POST", "/auth/qr/approve", approveQrLogin);
});

}  // namespace

}  // namespace kivora::devservice
