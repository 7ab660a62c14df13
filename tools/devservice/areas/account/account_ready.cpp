// The account part of READY: user, guilds, private channels, relationships,
// settings, presences and read states.
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QSet>

namespace kivora::devservice {

namespace {

// Fills the account's share of a READY that other contributors may add to, so it sets its own
// members and leaves the rest of `ready` alone.
void accountReady(GatewaySession& session, Json& ready, DevService& s) {
  Store& store = s.store();
  // May be null when the lineage is not in the store; "session_family" is then left out.
  const SignInSession* signIn = store.sessions().find(session.sessionFamily);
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
  // Every relationship counts here, whatever its type, and the set keeps a friend who shares two
  // guilds from being counted twice.
  for (const Json& r : store.relationshipsOf(session.userId)) visible.insert(text(member(r, "user"), "id"));
  for (const Json& d : store.dmsOf(session.userId))
    for (const Json& u : member(d, "recipients")) visible.insert(text(u, "id"));
  for (const Json& g : store.guildsOf(session.userId))
    for (const Json& m : store.members(text(g, "id"))) visible.insert(text(m, "user_id"));
  // Has to follow the loops, since the guild member lists can bring in the user's own id.
  visible.remove(session.userId);
  Json presences = Json::array();
  for (const Json& p : store.presences())
    if (visible.contains(text(p, "user_id"))) presences.push_back(p);
  ready["presences"] = presences;
  ready["read_states"] = store.readStatesOf(session.userId);
}

// The contributor runs long after this set-up function has returned, so it captures the service
// itself and reads the store afresh for each READY.
RouteModule accountReadyRoutes("account_ready", [](DevService& s) {
  s.gateway().addReadyContributor("account",
                                  [&s](GatewaySession& session, Json& ready) { accountReady(session, ready, s); });
});

}  // namespace

}  // namespace kivora::devservice
