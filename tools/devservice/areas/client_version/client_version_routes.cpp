// GET /client/version?platform=&channel=&version= -> {"minimum", "latest",
// "reason"}: the oldest accepted and the newest release. The seed's
// "client_version" gives the values; the knob "client_version" (an object of
// the same shape) replaces them, so a test can make the running build
// outdated or unsupported.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply clientVersion(RequestContext& ctx) {
  const Json& knob = ctx.service.knobs().value(QStringLiteral("client_version"));
  Json verdict = knob.is_object() ? knob : member(ctx.service.store().doc(), "client_version");
  if (!verdict.is_object()) verdict = Json::object();
  Json out = {{"minimum", verdict.value("minimum", Json())},
              {"latest", verdict.value("latest", Json())},
              {"reason", verdict.value("reason", Json(""))}};
  return Reply::json(out);
}

RouteModule clientVersionRoutes("client_version",
                                [](DevService& s) { s.api("GET", "/client/version", clientVersion, Access::Public); });

}  // namespace

}  // namespace kivora::devservice
