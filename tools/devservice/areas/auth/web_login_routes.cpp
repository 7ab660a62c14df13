// Sign-in of a web browser approved by a signed-in client. The browser's side
// is played by the tests:
//   POST /_dev/web-login {"browser"?}  a browser asks to sign in: answers
//        {"code" (43 characters, the "kivora://web-login/" link's value),
//        "verify" (the short text the browser shows)}
//   GET  /_dev/web-login/:code         {"browser", "verify", "approved_by"}
// The client reads the request with GET "/auth/web/qr/" + code and approves
// it with POST "/auth/web/qr/approve" {"code", "confirm": true}; an approved
// or unknown code is refused with 404.
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply unknownCode() { return Reply::notFound(QStringLiteral("Unknown or used sign-in code.")); }

Reply preview(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const auto& logins = auth::state(ctx.service).browser;
  auto found = logins.find(ctx.param(QStringLiteral("code")));
  if (found == logins.end() || !found->second.approvedBy.isEmpty()) return unknownCode();
  return Reply::json(Json{{"browser", utf8(found->second.browser)}, {"verify", utf8(found->second.verify)}});
}

Reply approveWebLogin(RequestContext& ctx) {
  auth::noteReceived(ctx);
  if (member(ctx.body, "confirm") != true) return Reply::badRequest(QStringLiteral("The approval must be confirmed."));
  auto& logins = auth::state(ctx.service).browser;
  auto found = logins.find(text(ctx.body, "code"));
  if (found == logins.end() || !found->second.approvedBy.isEmpty()) return unknownCode();
  found->second.approvedBy = ctx.userId;
  return Reply::json(Json{{"ok", true}});
}

Reply browserAsks(RequestContext& ctx) {
  const QString code = auth::randomKey(32);
  BrowserSignIn login;
  login.browser = text(ctx.body, "browser");
  if (login.browser.isEmpty()) login.browser = QStringLiteral("Firefox on Linux");
  login.verify = auth::randomCode(4);
  const QString verify = login.verify;
  auth::state(ctx.service).browser[code] = std::move(login);
  return Reply::json(Json{{"code", utf8(code)}, {"verify", utf8(verify)}});
}

Reply browserState(RequestContext& ctx) {
  const auto& logins = auth::state(ctx.service).browser;
  auto found = logins.find(ctx.param(QStringLiteral("code")));
  if (found == logins.end()) return Reply::notFound(QStringLiteral("Unknown code."));
  return Reply::json(found->second.toJson());
}

RouteModule webLoginRoutes("web_login", [](DevService& s) {
  s.store().addArea<AuthState>();
  s.api("GET", "/auth/web/qr/:code", preview);
  s.api("POST", "/auth/web/qr/approve", approveWebLogin);
  s.route("POST", "/_dev/web-login", browserAsks, Access::Admin);
  s.route("GET", "/_dev/web-login/:code", browserState, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
