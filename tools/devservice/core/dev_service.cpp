/*
 * Runs the HTTP and WebSocket front of the service. Each request passes through a fixed sequence:
 * logging and fault lookup, size check, route match, access check, body parsing, then the handler.
 * Its answer goes through deliver(), which lets one reply out per request; a handler may instead
 * keep the reply handle and answer later. The state behind that handle is shared, so it outlives
 * the request, while its guarded pointers notice when the socket or the service is gone. WebSocket
 * upgrades skip this path and end up at the gateway.
 */
#include "core/dev_service.h"

#include "core/fault_writer.h"
#include "core/guarded_tcp_server.h"
#include "core/route_module.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace kivora::devservice {

// Shared by the request and every copy of its handle, so the sent flag holds for all of them. The
// QPointers turn null when their object is destroyed, which makes a late answer harmless.
struct ReplyHandle::State {
  QPointer<QTcpSocket> socket;
  QPointer<DevService> service;
  std::optional<HttpFault> fault;
  bool closeAfter = false;
  bool sent = false;
};

void ReplyHandle::send(const Reply& reply) const {
  if (!state_ || state_->sent || !state_->service) return;
  state_->service->deliver(state_, reply);
}

// Hands the raw socket to the caller and marks the request as answered, so a later send() does
// nothing. The caller then has to write the response and honour closeAfter.
QPointer<QTcpSocket> ReplyHandle::takeSocket(bool* closeAfter) const {
  if (!state_ || state_->sent || !state_->socket) return nullptr;
  state_->sent = true;
  if (closeAfter) *closeAfter = state_->closeAfter;
  return state_->socket;
}

bool ReplyHandle::connected() const {
  return state_ && state_->socket && state_->socket->state() == QAbstractSocket::ConnectedState;
}

namespace {

QString methodName(QHttpServerRequest::Method m) {
  using M = QHttpServerRequest::Method;
  switch (m) {
    case M::Get:
      return QStringLiteral("GET");
    case M::Put:
      return QStringLiteral("PUT");
    case M::Delete:
      return QStringLiteral("DELETE");
    case M::Post:
      return QStringLiteral("POST");
    case M::Head:
      return QStringLiteral("HEAD");
    case M::Options:
      return QStringLiteral("OPTIONS");
    case M::Patch:
      return QStringLiteral("PATCH");
    case M::Connect:
      return QStringLiteral("CONNECT");
    case M::Trace:
      return QStringLiteral("TRACE");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

// Uploads keep their bytes in rawBody; every other body must be JSON.
bool isBinaryContent(const QByteArray& contentType) {
  const QByteArray t = contentType.trimmed().toLower();
  for (const char* prefix : {"multipart/", "application/octet-stream", "image/", "audio/", "video/"})
    if (t.startsWith(prefix)) return true;
  return false;
}

bool wantsClose(const QHttpServerRequest& request) { return request.value("connection").toLower().contains("close"); }

}  // namespace

DevService::DevService(Options options, QObject* parent)
    : QAbstractHttpServer(parent),
      options_(std::move(options)),
      adminToken_(AccessTokens::randomToken(24)),
      gateway_(std::make_unique<GatewayHub>(*this)) {
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &DevService::acceptWebSockets);
}

DevService::~DevService() = default;

// The order matters: the generate setting precedes the load, and seed and routes are in place
// before the port opens, so no request can meet a half-built service.
bool DevService::start(const QHostAddress& address, quint16 port, QString* error) {
  store_.setGenerate(options_.generate);
  if (!store_.load(options_.seedPath, error)) return false;
  for (const auto& module : RouteModule::all()) module.install(*this);
  tcp_ = new GuardedTcpServer(kMaxBodyBytes, kMaxUploadBodyBytes, this);
  if (!tcp_->listen(address, port)) {
    if (error)
      *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(tcp_->errorString());
    return false;
  }
  // Read back from the server, because a requested port of 0 lets the system choose one.
  port_ = tcp_->serverPort();
  bind(tcp_);
  return true;
}

void DevService::route(const QString& method, const QString& pattern, Handler handler, Access access) {
  router_.add(method, pattern, access, std::move(handler));
}

void DevService::api(const QString& method, const QString& pattern, Handler handler, Access access) {
  route(method, QLatin1String(kApiPrefix) + pattern, std::move(handler), access);
}

qint64 DevService::accessLifetimeSeconds() const {
  // The knob overrides the configured lifetime. Values of zero or below become one second, so a
  // new token is not expired at the moment it is issued.
  return qMax<qint64>(1, knobs_.integer(QStringLiteral("access_lifetime_s"), options_.accessLifetimeSeconds));
}

// The session family becomes the token's session id, which is what authenticate() later looks up
// to see whether the sign-in still lives.
Json DevService::sessionReply(const SignInSession& session) {
  return Json{{"user", store_.selfUser(session.userId)},
              {"access", utf8(tokens_.issue(session.userId, session.family, accessLifetimeSeconds()))},
              {"refresh", utf8(session.refreshToken)},
              {"session_family", utf8(session.family)},
              {"access_scope", utf8(session.accessScope)}};
}

std::optional<AccessClaims> DevService::authenticate(const QString& accessToken) {
  if (accessToken.isEmpty()) return std::nullopt;
  auto claims = tokens_.verify(accessToken, QDateTime::currentSecsSinceEpoch());
  // A valid signature is not enough: the session must still be alive and the user must still
  // exist, so a revoked sign-in stops working before its token expires.
  if (!claims || !store_.sessions().alive(claims->sessionId) || !store_.user(claims->userId)) return std::nullopt;
  return claims;
}

// Connections are closed before the data under them is replaced. The admin token and the signing
// key are left alone, so a test can keep using the same admin token afterwards.
bool DevService::reset(QString* error) {
  gateway_->closeAll(1012, QStringLiteral("service reset"));
  gateway_->forgetKnownSessions();
  knobs_.clear();
  log_.clear();
  return store_.reload(error);
}

void DevService::deliver(const std::shared_ptr<ReplyHandle::State>& state, const Reply& reply) {
  if (state->sent) return;
  state->sent = true;
  writeWithFault(state->socket, reply, state->fault, state->closeAfter);
}

bool DevService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  if (auto* guarded = qobject_cast<GuardedSocket*>(socket)) guarded->requestArrived();
  // Qt 6.4 asks here before it hands a WebSocket upgrade to its WebSocket
  // server: true, with nothing written, lets the upgrade go on;
  // acceptWebSockets() then checks the path.
  if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;

  const QString method = methodName(request.method());
  const QUrl url = request.url();
  // Routes are matched on the encoded path, where an escaped slash (%2F) stays inside its segment;
  // in the decoded path it would look like a separator. The decoded form serves the log, the
  // faults and the handlers.
  const QString encodedPath = url.path(QUrl::FullyEncoded);
  const QString path = url.path(QUrl::FullyDecoded);
  const bool admin = path.startsWith(QLatin1String("/_dev/"));

  auto state = std::make_shared<ReplyHandle::State>();
  state->socket = socket;
  state->service = this;
  state->closeAfter = wantsClose(request);

  // Admin requests are neither logged nor faulted, so the tests' own control calls do not appear
  // in the log they read, and a broad fault rule cannot block the call that clears it.
  if (!admin) {
    log_.record(method, path, request.query(), request.headers(), request.body(), encodedPath);
    state->fault = knobs_.takeHttp(method, path);
  }
  auto answer = [&](const Reply& r) { deliver(state, r); };

  // A replaced answer never reaches the handler, so the injected failure has
  // no side effect (a refused refresh does not rotate the token).
  if (const std::optional<HttpFault>& fault = state->fault; fault && fault->replacement) {
    answer(*fault->replacement);
    return true;
  }

  RequestContext ctx(*this);
  ctx.method = method;
  ctx.path = path;
  ctx.query = request.query();
  ctx.headers = request.headers();
  ctx.rawBody = request.body();
  ctx.handle_.state_ = state;

  // Attachment uploads have a larger limit than other requests, so the cap has to be chosen per
  // request.
  const qint64 bodyCap =
      isAttachmentUpload(method.toLatin1(), encodedPath.toLatin1()) ? kMaxUploadBodyBytes : kMaxBodyBytes;
  if (ctx.rawBody.size() > bodyCap) {
    answer(Reply::error(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large.")));
    return true;
  }
  auto match = router_.match(method, encodedPath);
  if (!match.route) {
    // A path known under another method answers 405, an unknown path 404.
    if (match.pathKnown)
      answer(Reply::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed.")));
    else
      answer(Reply::notFound(QStringLiteral("Not found.")));
    return true;
  }
  ctx.params = match.params;

  // Admin routes check only the admin token; the user id stays empty there.
  if (match.route->access == Access::Admin) {
    if (!sameSecret(ctx.header("x-dev-admin-token"), adminToken_.toUtf8())) {
      answer(Reply::forbidden(QStringLiteral("Admin token required.")));
      return true;
    }
  } else if (auto claims = authenticate(bearerToken(ctx.header("authorization")))) {
    ctx.userId = claims->userId;
    ctx.sessionFamily = claims->sessionId;
  } else if (match.route->access == Access::User) {
    answer(Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("A valid access token is required.")));
    return true;
  }

  // Parsed only after the access check, so a caller without a valid token gets 401 even when the
  // body is malformed. An empty body is no error and leaves ctx.body at its default.
  if (!ctx.rawBody.isEmpty() && !isBinaryContent(ctx.header("content-type"))) {
    ctx.body = parse(ctx.rawBody);
    if (ctx.body.is_discarded()) {
      answer(Reply::badRequest(QStringLiteral("The body is not valid JSON.")));
      return true;
    }
  }

  Reply reply;
  try {
    reply = match.route->handler(ctx);
  } catch (const Json::exception& e) {
    reply = Reply::badRequest(QStringLiteral("Unexpected body: %1").arg(QString::fromUtf8(e.what())));
  } catch (const std::exception& e) {
    reply = Reply::error(500, QStringLiteral("internal"), QString::fromUtf8(e.what()));
  }
  // The handler kept the handle and answers later through it, so nothing may be written now.
  // Deferring without taking the handle would leave the client waiting, hence the 500 below.
  if (reply.deferred && ctx.tookOver_) return true;
  if (reply.deferred)
    reply =
        Reply::error(500, QStringLiteral("internal"), QStringLiteral("The handler deferred without taking the reply."));
  answer(reply);
  return true;
}

void DevService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  auto state = std::make_shared<ReplyHandle::State>();
  state->socket = socket;
  state->service = this;
  state->closeAfter = true;
  deliver(state, Reply::notFound(QStringLiteral("Not found.")));
}

void DevService::acceptWebSockets() {
  // One signal may stand for several waiting connections, so the queue is drained.
  while (hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
    if (!ws) continue;
    const QUrl url = ws->requestUrl();
    const QString version = QUrlQuery(url).queryItemValue(QStringLiteral("v"));
    if (url.path() != QLatin1String("/gateway")) {
      ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
      // Ownership passes to the event loop, which deletes the socket later instead of while its
      // close is still being started here.
      ws.release()->deleteLater();
      continue;
    }
    // Leaving out the version is accepted; if one is given, it must be "1".
    if (!version.isEmpty() && version != QLatin1String("1")) {
      ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unsupported gateway version"));
      ws.release()->deleteLater();
      continue;
    }
    gateway_->accept(std::move(ws));
  }
}

}  // namespace kivora::devservice
