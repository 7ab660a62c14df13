#pragma once
// The one gateway WebSocket of a signed-in session: identifies or resumes,
// beats, notices a dead connection, reconnects with a short jittered back-off
// (at once when the machine's network changes), replays the user's focus and
// presence, and delivers every event once and in order.
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/gateway_transport.h"
#include "model/async/clock.h"
#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora {

class NetworkInterfaces;
struct NetworkAddress;

// What a gateway runs on; tests replace each part.
struct SocketGatewayDependencies {
  Clock* clock = nullptr;                          // null: the system clock
  GatewayTransport* transport = nullptr;           // null: QWebSocket
  NetworkInterfaces* networkInterfaces = nullptr;  // null: the system's listing
  // A uniform whole number in [0, bound); null: the system's generator.
  std::function<qint64(qint64 bound)> randomBelow;
};

class SocketGateway : public QObject {
  Q_OBJECT
 public:
  // Asked before every connection attempt; none means "make no connection now".
  using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

  using Dependencies = SocketGatewayDependencies;

  static constexpr qint64 kBackoffBaseMs = 250;
  static constexpr qint64 kBackoffCapMs = 1000;
  static constexpr int kBackoffExponentCap = 5;
  static constexpr qint64 kJitterDivisor = 3;
  static constexpr qint64 kReadyTimeoutMs = 10'000;
  static constexpr qint64 kPongDeadlineMs = 10'000;
  // How long a connection may stay silent after identify or resume before
  // it counts as lost (a service that accepted the socket and then hung).
  static constexpr qint64 kFirstFrameDeadlineMs = 10'000;
  static constexpr qint64 kNetworkWatchPeriodMs = 1'000;
  static constexpr qint64 kDefaultHeartbeatMs = 30'000;
  static constexpr qint64 kMinHeartbeatMs = 100;
  static constexpr qint64 kMaxHeartbeatMs = 30'000;
  static constexpr int kRevokedCloseCode = 4003;

  explicit SocketGateway(QString endpoint, Dependencies deps = {}, QObject* parent = nullptr);
  ~SocketGateway() override;

  // The device object sent in identify and resume.
  static Json gatewayDevice();
  // The account a token belongs to: the rest of a "web:" token, else the
  // "sub" of a JWT's payload; none when it cannot be read.
  static std::optional<QString> subjectOf(const QString& token);
  // "name=address" of every address, sorted and joined with ","; none when
  // the listing failed.
  static std::optional<QString> interfaceSignature(const std::optional<QList<NetworkAddress>>& listing);
  // The back-off before reconnection attempt n (0-based), for a jitter draw.
  static qint64 backoffBaseMs(int attempt);

  // (Re)opens the gateway with an access token; returns at once.
  void connect(QString token);
  // Sends one op frame now, after the next reconnection ("focus" and
  // "presence" only) or never.
  void send(const QString& op, Json data);
  // Skips the back-off and opens a new connection at once.
  void reconnectNow();
  // Shuts the connection; the gateway stays closed until the next connect.
  QCoro::Task<void> disconnect();
  // disconnect, then neither signal is emitted again.
  QCoro::Task<void> close();

  // The gateway address; each connection adds the query "v" = "1".
  QString endpoint;
  TokenProvider tokenProvider;

  const QString& token() const { return token_; }
  const std::optional<QString>& sessionId() const { return sessionId_; }
  std::optional<qint64> seq() const { return seq_; }
  bool isConnected() const { return connected_; }
  bool isClosed() const { return closed_; }
  int attempt() const { return attempt_; }
  quint64 generation() const { return generation_; }
  bool reconnectPending() const { return reconnectTimer_.active(); }
  bool networkWatchRunning() const { return networkWatch_.active(); }

 Q_SIGNALS:
  // Every delivered event object, exactly as received.
  void events(const kivora::Json& event);
  // true once when a connection becomes live, false at every loss.
  void online(bool live);

 private:
  QUrl connectionUrl() const;
  QCoro::Task<void> open(quint64 g);
  void startConnection(quint64 g);
  void opened(quint64 g, GatewayConnection* connection);
  void receive(quint64 g, const QString& text);
  void beat(quint64 g);
  void lost(quint64 g, int closeCode);
  void watchNetwork();
  QCoro::Task<void> watchTick();
  void stopNetworkWatch();
  void shutConnection();
  bool write(const Json& frame);
  bool stale(quint64 g) const { return closed_ || g != generation_; }
  // Emit helpers: false when a listener destroyed the gateway.
  bool emitOnline(bool live);
  bool emitEvent(const Json& event);

  Clock* clock_;
  GatewayTransport* transport_;
  std::unique_ptr<GatewayTransport> ownTransport_;
  NetworkInterfaces* interfaces_;
  std::function<qint64(qint64)> randomBelow_;

  QString token_;
  std::optional<QString> sessionId_;
  std::optional<QString> subjectOfToken_;
  std::optional<qint64> seq_;
  OrderedMap<QString, Json> remembered_;
  OrderedMap<QString, Json> pending_;
  bool connected_ = false;
  bool announcedOnline_ = false;
  bool closed_ = true;
  bool streamsClosed_ = false;
  int attempt_ = 0;
  quint64 generation_ = 0;

  GatewayConnection* connection_ = nullptr;
  ScopedTimer heartbeat_;
  ScopedTimer pongDeadline_;
  ScopedTimer readyDeadline_;
  ScopedTimer firstFrameDeadline_;
  ScopedTimer reconnectTimer_;
  ScopedTimer networkWatch_;
  std::optional<QString> lastSignature_;
  // Stepped whenever the watch stops, so a tick that outlived it gives up.
  quint64 watchRun_ = 0;
  bool watchTickRunning_ = false;
};

}  // namespace kivora
