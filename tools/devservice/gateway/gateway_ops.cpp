// The gateway's own ops (identify, resume, ping) and the account part of
// READY: user, guilds, private channels, relationships, settings, presences
// and read states.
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
    missed = hub.service().store().eventsAfter(seq.get<qint64>(), session.userId);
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
  session.send(Json{{"op", "resumed"}, {"s", hub.service().store().lastSeq()}, {"d", {{"session_id", utf8(session.id)}}}});
}

void accountReady(GatewaySession& session, Json& ready, DevService& s) {
  Store& store = s.store();
  const SignInSession* signIn = store.session(session.sessionFamily);
  ready["session_id"] = utf8(session.id);
  ready["gateway_session_id"] = utf8(session.id);
  if (signIn) ready["session_family"] = utf8(signIn->family);
  ready["capabilities"] = Json::object();
  ready["user"] = store.selfUser(session.userId);
  ready["guilds"] = store.guildsOf(session.userId);
  ready["dms"] = store.dmsOf(session.userId);
  ready["relationships"] = store.relationshipsOf(session.userId);
  ready["settings"] = store.settings(session.userId);
  // Presences of the people this user can see: friends, DM partners, guild members.
  QSet<QString> visible;
  for (const Json& r : store.relationshipsOf(session.userId)) visible.insert(text(member(r, "user"), "id"));
  for (const Json& d : store.dmsOf(session.userId))
    for (const Json& u : member(d, "recipients")) visible.insert(text(u, "id"));
  for (const Json& g : store.guildsOf(session.userId))
    for (const Json& m : store.members(text(g, "id"))) visible.insert(text(m, "user_id"));
  visible.remove(session.userId);
  Json presences = Json::array();
  for (const Json& p : store.presences())
    if (visible.contains(text(p, "user_id"))) presences.push_back(p);
  ready["presences"] = presences;
  ready["read_states"] = store.readStatesOf(session.userId);
}

RouteModule reg("gateway", [](DevService& s) {
  GatewayHub& hub = s.gateway();
  hub.onOp("identify", [&hub](GatewaySession& session, const Json& d, const Json&) { identify(session, d, hub); }, true);
  hub.onOp("resume", [&hub](GatewaySession& session, const Json& d, const Json&) { resume(session, d, hub); }, true);
  hub.onOp("ping",
           [&s](GatewaySession& session, const Json&, const Json&) {
             if (s.knobs().consume(QStringLiteral("gateway.withhold_pongs"))) return;
             session.sendOp("pong");
           },
           true);
  hub.addReadyContributor("account", [&s](GatewaySession& session, Json& ready) { accountReady(session, ready, s); });
});

}  // namespace

}  // namespace kivora::devservice
