/*
 * Keeps the connected gateway sessions and moves frames both ways between them and the rest of the
 * service. An incoming socket passes the accept filters in accept, becomes a session and gets
 * "hello"; its frames then go through handleFrame to the handler registered under their op name.
 * In the other direction, dispatch first appends an event to the store's log and then sends it to
 * the matching open sessions. The session's identified flag gates both directions, and
 * authenticate fills in the user and family that the filters compare.
 */
#include "gateway/gateway_hub.h"

#include "core/dev_service.h"

namespace kivora::devservice {

GatewayHub::GatewayHub(DevService& service) : service_(service) {}

void GatewayHub::onOp(const QString& op, OpHandler handler, bool beforeIdentify) {
  // Registering an op name again replaces its earlier handler and its beforeIdentify flag.
  ops_.insert(op, Op{std::move(handler), beforeIdentify});
}

void GatewayHub::addReadyContributor(const QString& name, ReadyContributor contributor) {
  for (auto& [n, c] : ready_)
    if (n == name) {
      // A contributor registered again under its name is replaced where it stands, so the order in
      // which READY is built does not change.
      c = std::move(contributor);
      return;
    }
  ready_.emplace_back(name, std::move(contributor));
}

const GatewayEvent& GatewayHub::dispatch(const QString& type, Json data, QStringList audience, QString exceptFamily) {
  // The arguments are moved into the log, so from here on only the recorded event may be read,
  // which is why the loop filters on event.audience and event.exceptFamily.
  const GatewayEvent& event =
      service_.store().events().append(type, std::move(data), std::move(audience), std::move(exceptFamily));
  // With audience {"u1"} and exceptFamily "f1", a session of u1 under family "f2" gets the event,
  // while one under "f1" and any session of "u2" are passed over.
  for (GatewaySession* s : sessions()) {
    if (!s->identified) continue;
    if (!event.audience.isEmpty() && !event.audience.contains(s->userId)) continue;
    if (!event.exceptFamily.isEmpty() && event.exceptFamily == s->sessionFamily) continue;
    s->sendEvent(event);
  }
  return event;
}

const GatewayEvent& GatewayHub::dispatchToChannel(const QString& type, Json data, const QString& channelId) {
  // No exceptFamily is passed, so the sessions of the sign-in that caused the change receive the
  // event too.
  return dispatch(type, std::move(data), service_.store().channelAudience(channelId));
}

Json GatewayHub::buildReady(GatewaySession& session) {
  Json ready = Json::object();
  for (auto& [name, contribute] : ready_) contribute(session, ready);
  return ready;
}

void GatewayHub::sendReady(GatewaySession& session) {
  Json ready = buildReady(session);
  session.send(Json{{"t", "READY"}, {"s", service_.store().events().lastSeq()}, {"d", std::move(ready)}});
}

// Fills in userId and sessionFamily on success but leaves identified false; the identify and
// resume ops set that flag themselves, and resume compares userId with the earlier session's user
// before it does.
bool GatewayHub::authenticate(GatewaySession& session, const QString& token) {
  if (auto claims = service_.authenticate(token)) {
    session.userId = claims->userId;
    session.sessionFamily = claims->sessionId;
    return true;
  }
  // A token of this process whose lineage was revoked means the session is
  // over for good; anything else may succeed after a refresh.
  auto expiredOrRevoked = service_.tokens().verify(token, 0);
  // Without claims there is no session id to look up, so the test stops before alive() and the
  // connection closes with 4004.
  if (expiredOrRevoked && !service_.store().sessions().alive(expiredOrRevoked->sessionId))
    session.close(4003, QStringLiteral("session revoked"));
  else
    session.close(4004, QStringLiteral("authentication failed"));
  return false;
}

// Returns a new list of raw pointers, so callers can close sessions while looping without
// disturbing sessions_. A destroyed session shows up as a null QPointer, and one that is closing
// fails open(); both are left out.
QList<GatewaySession*> GatewayHub::sessions() const {
  QList<GatewaySession*> out;
  for (const auto& s : sessions_)
    if (s && s->open()) out << s.data();
  return out;
}

QList<GatewaySession*> GatewayHub::sessionsOf(const QString& userId) const {
  QList<GatewaySession*> out;
  for (GatewaySession* s : sessions())
    if (s->identified && s->userId == userId) out << s;
  return out;
}

void GatewayHub::closeAll(int code, const QString& reason) {
  // Unlike closeUser and closeFamily, this also reaches connections that have not identified yet.
  for (GatewaySession* s : sessions()) s->close(code, reason);
}

void GatewayHub::closeUser(const QString& userId, int code, const QString& reason) {
  for (GatewaySession* s : sessionsOf(userId)) s->close(code, reason);
}

void GatewayHub::closeFamily(const QString& family, int code, const QString& reason) {
  for (GatewaySession* s : sessions())
    if (s->identified && s->sessionFamily == family) s->close(code, reason);
}

void GatewayHub::accept(std::unique_ptr<QWebSocket> socket) {
  // Filters run in the order they were added, and the first that returns true ends the matter. The
  // socket is passed by reference so that a filter can move it out.
  for (const AcceptFilter& filter : acceptFilters_)
    if (filter(socket)) return;
  // The hub is the QObject parent, so sessions still connected when it is destroyed are deleted
  // with it.
  auto* session = new GatewaySession(std::move(socket), this);
  // This id is provisional for a client that resumes: a successful resume puts the previous id in
  // its place.
  session->id = QStringLiteral("gw_") + AccessTokens::randomToken(12);
  // Entries of deleted sessions are cleared out here, when the next connection arrives, and not at
  // the moment a session ends.
  sessions_.removeIf([](const QPointer<GatewaySession>& s) { return s.isNull(); });
  sessions_.append(session);
  connect(session, &GatewaySession::frameReceived, this,
          [this, session](const Json& frame) { handleFrame(session, frame); });
  // The ended signal comes from inside a signal of the socket that the session owns, so deletion
  // has to wait for the event loop.
  connect(session, &GatewaySession::ended, session, &QObject::deleteLater);
  const qint64 interval = service_.knobs().integer(QStringLiteral("gateway.heartbeat_interval"), 30000);
  session->sendOp("hello", Json{{"interval", interval}});
}

void GatewayHub::handleFrame(GatewaySession* session, const Json& frame) {
  const QString op = text(frame, "op");
  auto it = ops_.constFind(op);
  // Unknown ops, and ops that come too early, are dropped without an answer, and the connection
  // stays open.
  if (it == ops_.constEnd()) return;
  if (!session->identified && !it->beforeIdentify) return;
  try {
    // The handler runs from its place in ops_, so it must not call onOp: an insertion could move
    // or replace the entry it is running from.
    it->handler(*session, member(frame, "d"), frame);
  } catch (const std::exception& e) {
    // A handler that chokes on a strange frame must not end the service.
    qWarning("gateway op %s failed: %s", qPrintable(op), e.what());
  }
}

}  // namespace kivora::devservice
