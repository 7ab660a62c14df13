// The gateway's own ops: identify, resume and ping. What READY holds comes
// from the areas' contributors (areas/account/account_ready.cpp and others).
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

void identify(GatewaySession& session, const Json& d, GatewayHub& hub) {
  if (session.identified) return;
  if (!hub.authenticate(session, text(d, "token"))) return;
  session.device = member(d, "device");
  session.identified = true;
  hub.rememberSession(session);
  hub.sendReady(session);
}

void resume(GatewaySession& session, const Json& d, GatewayHub& hub) {
  if (session.identified) return;
  if (!hub.authenticate(session, text(d, "token"))) return;
  session.device = member(d, "device");
  const QString previous = text(d, "session_id");
  const Json& seq = member(d, "seq");
  std::optional<std::vector<const GatewayEvent*>> missed;
  if (!previous.isEmpty() && hub.knownSessionUser(previous) == session.userId && seq.is_number())
    missed = hub.service().store().events().after(seq.get<qint64>(), session.userId, session.sessionFamily);
  session.identified = true;
  if (!missed) {
    // Nothing to resume from (unknown session, another account, history gone):
    // a fresh READY under a new gateway session id.
    hub.rememberSession(session);
    hub.sendReady(session);
    return;
  }
  session.id = previous;
  for (const GatewayEvent* e : *missed) session.sendEvent(*e);
  session.send(Json{
      {"op", "resumed"}, {"s", hub.service().store().events().lastSeq()}, {"d", {{"session_id", utf8(session.id)}}}});
}

RouteModule gatewayRoutes("gateway", [](DevService& s) {
  GatewayHub& hub = s.gateway();
  hub.onOp(
      "identify", [&hub](GatewaySession& session, const Json& d, const Json&) { identify(session, d, hub); }, true);
  hub.onOp(
      "resume", [&hub](GatewaySession& session, const Json& d, const Json&) { resume(session, d, hub); }, true);
  hub.onOp(
      "ping",
      [&s](GatewaySession& session, const Json&, const Json&) {
        if (s.knobs().consume(QStringLiteral("gateway.withhold_pongs"))) return;
        session.sendOp("pong");
      },
      true);
});

}  // namespace

}  // namespace kivora::devservice
