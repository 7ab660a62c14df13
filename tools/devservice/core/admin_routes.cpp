// Paths only the tests use, guarded by the admin token printed at start
// (header "X-Dev-Admin-Token"):
//   GET    /_dev/faults    the knobs in force
//   POST   /_dev/faults    add HTTP fault rules and set named knobs (fault_knobs.h)
//   DELETE /_dev/faults    clear every knob
//   GET    /_dev/requests  the request log;  DELETE clears it
//   POST   /_dev/reset     back to the seed
//   POST   /_dev/dispatch  {"t", "d", "users"?: [ids] | "channel_id"?} -> a gateway event
//   GET    /_dev/state     the whole store, for debugging a test
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

RouteModule reg("admin", [](DevService& s) {
  s.route("GET", "/_dev/faults", [](RequestContext& ctx) { return Reply::json(ctx.service.knobs().toJson()); },
          Access::Admin);
  s.route("POST", "/_dev/faults",
          [](RequestContext& ctx) {
            QString error;
            if (!ctx.service.knobs().apply(ctx.body, &error))
              return Reply::error(400, QStringLiteral("bad_request"), error);
            return Reply::json(ctx.service.knobs().toJson());
          },
          Access::Admin);
  s.route("DELETE", "/_dev/faults",
          [](RequestContext& ctx) {
            ctx.service.knobs().clear();
            return Reply::noContent();
          },
          Access::Admin);
  s.route("GET", "/_dev/requests", [](RequestContext& ctx) { return Reply::json(ctx.service.requestLog().toJson()); },
          Access::Admin);
  s.route("DELETE", "/_dev/requests",
          [](RequestContext& ctx) {
            ctx.service.requestLog().clear();
            return Reply::noContent();
          },
          Access::Admin);
  s.route("POST", "/_dev/reset",
          [](RequestContext& ctx) {
            QString error;
            if (!ctx.service.reset(&error)) return Reply::error(500, QStringLiteral("internal"), error);
            return Reply::noContent();
          },
          Access::Admin);
  s.route("POST", "/_dev/dispatch",
          [](RequestContext& ctx) {
            const QString type = text(ctx.body, "t");
            if (type.isEmpty()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("\"t\" is required."));
            Json data = member(ctx.body, "d");
            const QString channelId = text(ctx.body, "channel_id");
            const GatewayEvent* event = nullptr;
            if (!channelId.isEmpty()) {
              event = &ctx.service.gateway().dispatchToChannel(type, std::move(data), channelId);
            } else {
              QStringList users;
              for (const Json& u : member(ctx.body, "users")) users << text(u);
              event = &ctx.service.gateway().dispatch(type, std::move(data), users);
            }
            return Reply::json(Json{{"s", event->seq}});
          },
          Access::Admin);
  s.route("GET", "/_dev/state", [](RequestContext& ctx) { return Reply::json(ctx.service.store().doc()); },
          Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
