#pragma once
// The local development service: REST paths under "/api/v1", the gateway at
// "/gateway?v=1" on the same port, admin paths for tests under "/_dev/", and
// fault knobs that act on the raw socket. Areas add themselves through
// RouteModule (core/route_module.h); this class only carries requests to them.
#include "core/access_tokens.h"
#include "core/fault_knobs.h"
#include "gateway/gateway_hub.h"
#include "core/reply.h"
#include "core/request_context.h"
#include "core/request_log.h"
#include "core/router.h"
#include "store/store.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

namespace kivora::devservice {

class GuardedTcpServer;

class DevService : public QAbstractHttpServer {
  Q_OBJECT
 public:
  static constexpr const char* kApiPrefix = "/api/v1";
  static constexpr qint64 kMaxBodyBytes = qint64(4) * 1024 * 1024;
  // A file upload to a channel may carry the largest file the attachment
  // policy allows, with room for its form around it.
  static constexpr qint64 kMaxUploadBodyBytes = 26'214'400 + 64 * 1024;

  struct Options {
    QString seedPath;
    qint64 accessLifetimeSeconds = 900;
    // Where the seed's pictures were drawn (tools/seedpictures).
    QString picturesDir;
    // The seed's sounds, videos and documents (seed/media).
    QString mediaDir;
    // Public avatars drawn on request, for load tests (areas/files).
    qint64 generatedAvatars = 0;
    // Records added to the seed (--seed-generate).
    SeedGenerate generate;
  };

  explicit DevService(Options options, QObject* parent = nullptr);
  ~DevService() override;

  // Loads the seed, installs every RouteModule and listens.
  bool start(const QHostAddress& address, quint16 port, QString* error);
  quint16 port() const { return port_; }
  const Options& options() const { return options_; }
  const QString& adminToken() const { return adminToken_; }

  // Registers a handler for a full path pattern ("/api/v1/guilds/:guild_id").
  void route(const QString& method, const QString& pattern, Handler handler, Access access = Access::User);
  // The same with the pattern relative to "/api/v1" ("/guilds/:guild_id").
  void api(const QString& method, const QString& pattern, Handler handler, Access access = Access::User);

  Store& store() { return store_; }
  const Router& router() const { return router_; }
  FaultKnobs& knobs() { return knobs_; }
  GatewayHub& gateway() { return *gateway_; }
  RequestLog& requestLog() { return log_; }
  const AccessTokens& tokens() const { return tokens_; }

  // Access token lifetime: the knob "access_lifetime_s" when set, else the option.
  qint64 accessLifetimeSeconds() const;
  // {"user", "access", "refresh", "session_family", "access_scope"} for a
  // sign-in session, with a fresh access token.
  Json sessionReply(const SignInSession& session);
  // The claims of a bearer token of a live session.
  std::optional<AccessClaims> authenticate(const QString& accessToken);

  // Back to the seed: state, sessions, events, faults and log; gateway
  // connections are closed.
  bool reset(QString* error);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  friend class ReplyHandle;
  void deliver(const std::shared_ptr<ReplyHandle::State>& state, const Reply& reply);
  void acceptWebSockets();

  Options options_;
  QString adminToken_;
  quint16 port_ = 0;
  GuardedTcpServer* tcp_ = nullptr;
  Router router_;
  Store store_;
  FaultKnobs knobs_;
  RequestLog log_;
  AccessTokens tokens_;
  std::unique_ptr<GatewayHub> gateway_;
};

}  // namespace kivora::devservice
