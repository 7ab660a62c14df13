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

Reply preview(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const Json& login = member(auth::section(ctx.service, "web_login"), utf8(ctx.param(QStringLiteral("code"))));
  if (!login.is_object() || !text(login, "approved_by").isEmpty())
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown or used sign-in code."));
  return Reply::json(Json{{"browser", member(login, "browser")}, {"verify", member(login, "verify")}});
}

Reply approve(RequestContext& ctx) {
  auth::noteReceived(ctx);
  if (member(ctx.body, "confirm") != true)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("The approval must be confirmed."));
  Json& logins = auth::section(ctx.service, "web_login");
  const std::string code = utf8(text(ctx.body, "code"));
  if (!logins.contains(code) || !text(logins[code], "approved_by").isEmpty())
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown or used sign-in code."));
  logins[code]["approved_by"] = utf8(ctx.userId);
  return Reply::json(Json{{"ok", true}});
}

Reply browserAsks(RequestContext& ctx) {
  const QString code = auth::randomKey(32);
  QString browser = text(ctx.body, "browser");
  if (browser.isEmpty()) browser = QStringLiteral("Firefox on Linux");
  const QString verify = auth::randomCode(4);
  auth::section(ctx.service, "web_login")[utf8(code)] =
      Json{{"browser", utf8(browser)}, {"verify", utf8(verify)}, {"approved_by", ""}};
  return Reply::json(Json{{"code", utf8(code)}, {"verify", utf8(verify)}});
}

Reply browserState(RequestContext& ctx) {
  const Json& login = member(auth::section(ctx.service, "web_login"), utf8(ctx.param(QStringLiteral("code"))));
  if (!login.is_object()) return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown code."));
  return Reply::json(login);
}

RouteModule reg("web_login", [](DevService& s) {
  s.api("GET", "/auth/web/qr/:code", preview);
  s.api("POST", "/auth/web/qr/approve", approve);
  s.route("POST", "/_dev/web-login", browserAsks, Access::Admin);
  s.route("GET", "/_dev/web-login/:code", browserState, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
