#pragma once
// The gateway side of the service: one GatewaySession per WebSocket
// connection, op handlers by op name, READY contributors, and the dispatch of
// events to the connected sessions that may see them. Every dispatched event
// is recorded in the Store's ordered event list first, so a client that
// resumes with its last sequence number is sent exactly what it missed.
#include "core/json_value.h"
#include "gateway/gateway_session.h"
#include "store/event_log.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>
#include <functional>
#include <memory>
#include <vector>

namespace kivora::devservice {

class DevService;

class GatewayHub : public QObject {
  Q_OBJECT
 public:
  // `d` is the frame's "d" (null when absent), `frame` the whole frame.
  using OpHandler = std::function<void(GatewaySession& session, const Json& d, const Json& frame)>;
  // Adds members to the READY payload of an identified session.
  using ReadyContributor = std::function<void(GatewaySession& session, Json& ready)>;

  explicit GatewayHub(DevService& service);

  // Ops that only an identified session may use are ignored before identify;
  // `beforeIdentify` lets "identify", "resume" and "ping" through.
  void onOp(const QString& op, OpHandler handler, bool beforeIdentify = false);
  void addReadyContributor(const QString& name, ReadyContributor contributor);
  // Sees each new connection before it becomes a session; returns true when
  // it took the socket over (refused or held), and no session starts.
  using AcceptFilter = std::function<bool(std::unique_ptr<QWebSocket>& socket)>;
  void addAcceptFilter(AcceptFilter filter) { acceptFilters_.push_back(std::move(filter)); }

  // Records the event and sends it to the identified sessions of `audience`
  // (user ids; empty: every identified session), except those of the sign-in
  // `exceptFamily` (empty: none), whose own change the event tells of.
  const GatewayEvent& dispatch(const QString& type, Json data, QStringList audience = {}, QString exceptFamily = {});
  // The same for everyone who may see the channel (guild members or recipients).
  const GatewayEvent& dispatchToChannel(const QString& type, Json data, const QString& channelId);

  // The READY payload for an identified session, built by the contributors
  // in registration order.
  Json buildReady(GatewaySession& session);
  // Sends READY with "s" = the newest sequence number.
  void sendReady(GatewaySession& session);

  // Checks an access token for identify/resume; closes the connection with
  // 4003 (session revoked) or 4004 (invalid or expired token) when refused.
  bool authenticate(GatewaySession& session, const QString& token);

  QList<GatewaySession*> sessions() const;
  QList<GatewaySession*> sessionsOf(const QString& userId) const;
  // The user a gateway session id belonged to; empty when unknown.
  QString knownSessionUser(const QString& gatewaySessionId) const { return known_.value(gatewaySessionId); }
  void rememberSession(const GatewaySession& session) { known_.insert(session.id, session.userId); }

  void closeAll(int code, const QString& reason);
  void closeUser(const QString& userId, int code, const QString& reason);
  void closeFamily(const QString& sessionFamily, int code, const QString& reason);
  void forgetKnownSessions() { known_.clear(); }

  void accept(std::unique_ptr<QWebSocket> socket);
  DevService& service() { return service_; }

 private:
  void handleFrame(GatewaySession* session, const Json& frame);

  struct Op {
    OpHandler handler;
    bool beforeIdentify = false;
  };
  DevService& service_;
  QHash<QString, Op> ops_;
  std::vector<std::pair<QString, ReadyContributor>> ready_;
  std::vector<AcceptFilter> acceptFilters_;
  QList<QPointer<GatewaySession>> sessions_;
  QHash<QString, QString> known_;  // gateway session id -> user id
};

}  // namespace kivora::devservice
