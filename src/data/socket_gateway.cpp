/*
 * Keeps one logical gateway session alive over a series of socket connections. connect() starts
 * open(), which fetches a token and creates a connection; opened() identifies or resumes,
 * receive() handles frames, and lost() schedules the next open() with growing delays. Each attempt
 * carries a generation number, and a callback holding an older one does nothing. The sequence
 * number and session id outlive a connection so that it can be resumed. Listeners may reenter or
 * destroy the gateway during a signal, so code after an emit must check before it goes on.
 */
#include "data/socket_gateway.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

#include "data/json_shape_guard.h"
#include "data/web_socket_transport.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/network_interfaces.h"

namespace kivora {

namespace {

// The device's name after the platform word the build reports.
QString deviceName() {
#if defined(Q_OS_WIN)
  return QStringLiteral("Kivora \u00b7 Windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("Kivora \u00b7 macOS");
#else
  return QStringLiteral("Kivora \u00b7 Linux");
#endif
}

bool isText(const Json& value, const char* text) { return value.is_string() && value == text; }

// A JSON number truncated towards zero; values beyond the range of qint64
// saturate instead of overflowing.
qint64 truncated(const Json& number) {
  // The library reports unsigned numbers as integers too, so they are excluded here and get their
  // own range check below.
  if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<qint64>();
  if (number.is_number_unsigned()) {
    const auto u = number.get<quint64>();
    return u > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                        : static_cast<qint64>(u);
  }
  const double d = std::trunc(number.get<double>());
  // 9.2e18 lies just under 2^63 (about 9.223e18). Casting a double outside the range of qint64
  // would be undefined behaviour.
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(d);
}

// For these operations the latest data is kept and sent again after a reconnect; other operations
// are sent at most once.
bool remembersOp(const QString& op) { return op == QLatin1String("focus") || op == QLatin1String("presence"); }

}  // namespace

SocketGateway::SocketGateway(QString endpointUrl, Dependencies deps, QObject* parent)
    : QObject(parent),
      endpoint(std::move(endpointUrl)),
      clock_(deps.clock ? deps.clock : &Clock::system()),
      transport_(deps.transport),
      interfaces_(deps.networkInterfaces ? deps.networkInterfaces : &NetworkInterfaces::system()),
      randomBelow_(std::move(deps.randomBelow)) {
  // A transport passed in stays the caller's and must outlive the gateway; only the default one is
  // owned here.
  if (!transport_) {
    ownTransport_ = std::make_unique<WebSocketTransport>();
    transport_ = ownTransport_.get();
  }
  if (!randomBelow_) {
    randomBelow_ = [](qint64 bound) { return static_cast<qint64>(QRandomGenerator::global()->bounded(bound)); };
  }
  for (ScopedTimer* t :
       {&heartbeat_, &pongDeadline_, &readyDeadline_, &firstFrameDeadline_, &reconnectTimer_, &networkWatch_}) {
    t->setClock(*clock_);
  }
}

SocketGateway::~SocketGateway() {
  closed_ = true;
  ++generation_;
  shutConnection();
}

Json SocketGateway::gatewayDevice() {
  Json device = Json::object();
  device["platform"] = platformWord().toStdString();
  device["name"] = deviceName().toStdString();
  return device;
}

// Gives the account a token belongs to: "web:42" gives "42", otherwise the "sub" claim in the
// second dot-separated part is read. None means unreadable. connect() uses it to tell accounts
// apart.
std::optional<QString> SocketGateway::subjectOf(const QString& token) {
  if (token.startsWith(QLatin1String("web:"))) return token.mid(4);
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() < 2) return std::nullopt;
  QByteArray payload = parts[1].toLatin1();
  // Base64 text never has a length of 4k+1. The other lengths are padded to a multiple of four, so
  // 10 characters get two "=".
  if (payload.size() % 4 == 1) return std::nullopt;
  while (payload.size() % 4 != 0) payload.append('=');
  const auto decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const Json claims = parseJson(*decoded);
  const Json& sub = field(claims, "sub");
  if (sub.is_null() || sub.is_discarded()) return std::nullopt;
  return string(sub);
}

// Sorting makes the result independent of the listing order. None means that no listing was
// available, the empty text that it held no addresses.
std::optional<QString> SocketGateway::interfaceSignature(const std::optional<QList<NetworkAddress>>& listing) {
  if (!listing) return std::nullopt;
  QStringList texts;
  texts.reserve(listing->size());
  for (const NetworkAddress& a : *listing) texts.push_back(a.interfaceName + QLatin1Char('=') + a.address);
  texts.sort();
  return texts.join(QLatin1Char(','));
}

qint64 SocketGateway::backoffBaseMs(int attempt) {
  // The delay doubles with each attempt up to a cap. Limiting the exponent first keeps the shift
  // from overflowing after many failures.
  const int exponent = std::min(std::max(attempt, 0), kBackoffExponentCap);
  return std::min(kBackoffBaseMs << exponent, kBackoffCapMs);
}

QUrl SocketGateway::connectionUrl() const {
  QUrl url(endpoint);
  QUrlQuery query(url);
  // A "v" already in the endpoint is replaced rather than repeated; its other query items stay.
  query.removeAllQueryItems(QStringLiteral("v"));
  query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
  url.setQuery(query);
  return url;
}

// --- Public operations -------------------------------------------------------

void SocketGateway::connect(QString newToken) {
  const std::optional<QString> subject = subjectOf(newToken);
  // Both subjects must be known and differ. A renewed token of the same account, or one that
  // cannot be read, keeps the session so that it can be resumed.
  if (subjectOfToken_ && subject && *subjectOfToken_ != *subject) {
    // Another account signed in: nothing of the previous session carries over.
    seq_.reset();
    sessionId_.reset();
    remembered_.clear();
    pending_.clear();
  }
  if (subject) subjectOfToken_ = subject;
  token_ = std::move(newToken);
  closed_ = false;
  connected_ = false;
  announcedOnline_ = false;
  reconnectTimer_.cancel();
  // Makes the callbacks of the previous attempt stale; its socket is closed later, in open().
  ++generation_;
  detach(open(generation_), "gateway connection");
}

void SocketGateway::send(const QString& op, Json data) {
  if (closed_) return;
  // Kept even when the frame goes out now, because the next connection needs it again.
  if (remembersOp(op)) remembered_.insert(op, data);
  if (connected_) {
    if (connection_) {
      Json frame = Json::object();
      frame["op"] = op.toStdString();
      frame["d"] = std::move(data);
      write(frame);
    }
    return;
  }
  // While offline only the latest data of each remembered operation waits; other operations are
  // dropped.
  if (remembersOp(op)) pending_.insert(op, std::move(data));
}

void SocketGateway::reconnectNow() {
  if (closed_ || connected_) return;
  reconnectTimer_.cancel();
  // Starts the delays from the shortest again, should this attempt fail too.
  attempt_ = 0;
  ++generation_;
  detach(open(generation_), "gateway connection");
}

// The body never suspends, so all of this is done when the call returns. No online(false) is
// emitted, and the gateway stays closed until connect().
QCoro::Task<void> SocketGateway::disconnect() {
  remembered_.clear();
  pending_.clear();
  connected_ = false;
  announcedOnline_ = false;
  closed_ = true;
  ++generation_;
  stopNetworkWatch();
  heartbeat_.cancel();
  pongDeadline_.cancel();
  readyDeadline_.cancel();
  firstFrameDeadline_.cancel();
  reconnectTimer_.cancel();
  seq_.reset();
  sessionId_.reset();
  subjectOfToken_.reset();
  token_.clear();
  shutConnection();
  co_return;
}

QCoro::Task<void> SocketGateway::close() {
  QCoro::Task<void> shutting = disconnect();
  co_await std::move(shutting);
  // Set last; from here on both signals are silent.
  streamsClosed_ = true;
}

// --- Connections ---------------------------------------------------------------

QCoro::Task<void> SocketGateway::open(quint64 g) {
  if (stale(g)) co_return;
  connected_ = false;
  heartbeat_.cancel();
  pongDeadline_.cancel();
  // A new connection knows nothing of the earlier state, so the remembered data is queued to be
  // sent once it is live.
  for (const auto& [op, data] : remembered_) pending_.insert(op, data);

  QPointer<SocketGateway> self(this);
  try {
    if (tokenProvider) {
      // Named before the co_await: GCC 12 may destroy temporaries of a
      // co_await expression twice.
      TokenProvider provider = tokenProvider;
      QCoro::Task<std::optional<QString>> asking = provider();
      std::optional<QString> fresh = co_await std::move(asking);
      // During the wait the gateway may have been destroyed or a newer attempt begun. self comes
      // first because stale() reads members.
      if (!self || stale(g)) co_return;
      if (!fresh) {
        // No token is treated like a dropped connection, so the attempt is repeated after the
        // usual delay.
        lost(g, 0);
        co_return;
      }
      token_ = std::move(*fresh);
    }
    shutConnection();
    if (stale(g)) co_return;
    startConnection(g);
  } catch (...) {
    if (self) lost(g, 0);
  }
}

void SocketGateway::startConnection(quint64 g) {
  GatewayConnection* connection = transport_->createConnection();
  connection->setParent(this);
  connection_ = connection;
  QObject::connect(connection, &GatewayConnection::opened, this, [this, g, connection] { opened(g, connection); });
  QObject::connect(connection, &GatewayConnection::textReceived, this,
                   [this, g](const QString& text) { receive(g, text); });
  // Binary frames are not part of the protocol and are not even read.
  QObject::connect(connection, &GatewayConnection::ended, this, [this, g](int code) { lost(g, code); });
  // Covers the time until the socket opens; opened() cancels it and starts the limit for the first
  // frame.
  readyDeadline_.start(kReadyTimeoutMs, [this, g] {
    if (stale(g)) return;
    shutConnection();
    lost(g, 0);
  });
  connection->open(connectionUrl());
}

void SocketGateway::opened(quint64 g, GatewayConnection* connection) {
  if (stale(g)) {
    // A late signal may come from a connection that has been replaced. shutConnection() would then
    // close the newer one, so this one is closed by itself.
    if (connection == connection_) {
      shutConnection();
    } else {
      QObject::disconnect(connection, nullptr, this, nullptr);
      connection->close();
      connection->deleteLater();
    }
    return;
  }
  readyDeadline_.cancel();
  Json d = Json::object();
  d["token"] = token_.toStdString();
  d["device"] = gatewayDevice();
  if (seq_) d["seq"] = *seq_;
  if (sessionId_) d["session_id"] = sessionId_->toStdString();
  Json frame = Json::object();
  // A known sequence number decides: with one the session is resumed, without one a new session is
  // asked for.
  frame["op"] = seq_ ? "resume" : "identify";
  frame["d"] = std::move(d);
  write(frame);
  // Without this limit a service that accepts the socket and then never
  // answers would hold the client for ever: there is no heartbeat, hence no
  // pong deadline, until "hello" arrives.
  firstFrameDeadline_.start(kFirstFrameDeadlineMs, [this, g] {
    if (stale(g)) return;
    shutConnection();
    lost(g, 0);
  });
}

void SocketGateway::receive(quint64 g, const QString& text) {
  if (stale(g)) return;
  const QByteArray utf8 = text.toUtf8();
  // A frame too deep or too wide to take in safely counts as invalid JSON.
  if (!withinJsonShapeLimits(utf8)) return;
  Json parsed = parseJson(utf8);
  if (parsed.is_discarded()) return;
  Json frame = parsed.is_object() ? std::move(parsed) : Json::object();
  // Any frame that parses proves the connection alive, not just a "pong".
  pongDeadline_.cancel();

  const Json& op = field(frame, "op");
  const Json& t = field(frame, "t");
  const Json& d = field(frame, "d");

  if (isText(op, "hello")) {
    heartbeat_.cancel();
    const Json& given = field(d, "interval");
    qint64 interval = kDefaultHeartbeatMs;
    if (!given.is_null()) {
      if (!given.is_number()) return;
      interval = truncated(given);
    }
    // Bounds the service's value, so that it can neither flood the connection with pings nor all
    // but stop them.
    interval = std::clamp(interval, kMinHeartbeatMs, kMaxHeartbeatMs);
    Json ping = Json::object();
    ping["op"] = "ping";
    ping["d"] = Json{{"seq", seq_ ? Json(*seq_) : Json()}};
    // Pinging at once lets the "pong" mark the connection live without waiting a whole interval.
    write(ping);
    heartbeat_.startPeriodic(interval, [this, g] { beat(g); });
    firstFrameDeadline_.cancel();
  }

  const bool resumed = isText(op, "resumed");
  const bool ready = isText(t, "READY");
  if (resumed || ready) {
    const Json& sid = field(d, resumed ? "session_id" : "gateway_session_id");
    if (sid.is_string() && !sid.get_ref<const std::string&>().empty()) sessionId_ = string(sid);
  }

  if (resumed) {
    const Json& s = field(frame, "s");
    // Resuming never moves the number back: with 40 held and 37 given, 40 stays.
    if (s.is_number()) seq_ = std::max(seq_.value_or(0), truncated(s));
  }

  // "hello" alone does not count as live; an event, a "pong" or "resumed" does. Only then are the
  // attempts reset and the queued operations sent.
  if ((!t.is_null() || isText(op, "pong") || resumed) && !connected_) {
    connected_ = true;
    attempt_ = 0;
    stopNetworkWatch();
    firstFrameDeadline_.cancel();
    if (!announcedOnline_) {
      announcedOnline_ = true;
      if (!emitOnline(true) || stale(g)) return;
    }
    // The queue is taken out before the loop, since sending can lead to calls that change
    // pending_.
    auto pending = std::exchange(pending_, {});
    for (auto& [pendingOp, data] : pending) {
      send(pendingOp, std::move(data));
      if (stale(g)) return;
    }
  }

  if (t.is_null()) return;
  std::optional<qint64> s;
  const Json& given = field(frame, "s");
  if (!given.is_null()) {
    if (!given.is_number()) return;
    s = truncated(given);
  }
  // Drops events already seen, such as repeats after a resume: with 40 held, 40 is ignored and 41
  // passes. READY is exempt because it begins a session whose count may start lower.
  if (!ready && s && seq_ && *s <= *seq_) return;
  if (s) seq_ = *s;
  emitEvent(frame);
}

void SocketGateway::beat(quint64 g) {
  if (stale(g)) return;
  if (connection_) {
    Json ping = Json::object();
    ping["op"] = "ping";
    ping["d"] = Json{{"seq", seq_ ? Json(*seq_) : Json()}};
    write(ping);
  }
  // A running deadline is not restarted; otherwise beats shorter than the deadline would postpone
  // it for ever.
  if (!pongDeadline_.active()) {
    pongDeadline_.start(kPongDeadlineMs, [this, g] {
      if (stale(g)) return;
      shutConnection();
      lost(g, 0);
    });
  }
}

void SocketGateway::lost(quint64 g, int closeCode) {
  if (stale(g)) return;
  // Raising the generation first makes a loss count once, even when a timer and the socket both
  // report it.
  const quint64 next = ++generation_;
  connected_ = false;
  announcedOnline_ = false;
  heartbeat_.cancel();
  pongDeadline_.cancel();
  readyDeadline_.cancel();
  firstFrameDeadline_.cancel();
  // A listener may reconnect, disconnect or destroy the gateway from here.
  if (!emitOnline(false) || stale(next)) return;

  if (closeCode == kRevokedCloseCode) {
    // A revoked session is not retried; listeners get a made-up event in the shape of a service
    // event instead.
    closed_ = true;
    reconnectTimer_.cancel();
    stopNetworkWatch();
    Json revoked = Json::object();
    revoked["t"] = "SESSION_REVOKED";
    revoked["d"] = Json{{"close_code", kRevokedCloseCode}};
    emitEvent(revoked);
    return;
  }
  if (reconnectTimer_.active()) return;
  watchNetwork();
  const int n = attempt_++;
  const qint64 base = backoffBaseMs(n);
  const qint64 bound = std::max<qint64>(base / kJitterDivisor, 1);
  // Spreads out clients that lost the service together. The clamp holds an injected random source
  // to its range, and a bound of 1 means no jitter.
  const qint64 jitter = std::clamp<qint64>(randomBelow_(bound), 0, bound - 1);
  reconnectTimer_.start(base + jitter, [this, next] { detach(open(next), "gateway connection"); });
}

// --- Network watch -------------------------------------------------------------

void SocketGateway::watchNetwork() {
  if (networkWatch_.active()) return;
  networkWatch_.startPeriodic(kNetworkWatchPeriodMs, [this] { detach(watchTick(), "gateway network watch"); });
}

QCoro::Task<void> SocketGateway::watchTick() {
  // A listing may take longer than the watch period; overlapping ticks are skipped.
  if (watchTickRunning_) co_return;
  watchTickRunning_ = true;
  const quint64 run = watchRun_;
  QPointer<SocketGateway> self(this);
  std::optional<QString> signature;
  try {
    QCoro::Task<std::optional<QList<NetworkAddress>>> listing = interfaces_->list();
    signature = interfaceSignature(co_await std::move(listing));
  } catch (...) {
    signature.reset();
  }
  if (!self) co_return;
  // Cleared before the checks below, since an early return would otherwise block every later tick.
  watchTickRunning_ = false;
  // A different run number means that the watch was stopped during the wait, so this listing must
  // not become the new baseline.
  if (closed_ || connected_ || run != watchRun_) co_return;
  if (!signature) co_return;
  const std::optional<QString> previous = std::exchange(lastSignature_, signature);
  // The first listing only sets the baseline. Going from "wlan0=A" to the empty text stores it
  // without reconnecting; when "wlan0=A" returns, it differs from the stored text and reconnects
  // at once.
  if (previous && !signature->isEmpty() && *previous != *signature) reconnectNow();
}

void SocketGateway::stopNetworkWatch() {
  networkWatch_.cancel();
  lastSignature_.reset();
  ++watchRun_;
}

// --- Plumbing -----------------------------------------------------------------

void SocketGateway::shutConnection() {
  // connection_ is cleared first, so a nested call finds nothing to do. Signals are cut before
  // close(), so that closing does not report a loss, and deletion is deferred because this may run
  // inside a signal of that connection.
  GatewayConnection* connection = std::exchange(connection_, nullptr);
  if (!connection) return;
  QObject::disconnect(connection, nullptr, this, nullptr);
  connection->close();
  connection->deleteLater();
}

bool SocketGateway::write(const Json& frame) {
  if (!connection_) return false;
  return connection_->sendText(QString::fromStdString(dumpJson(frame)));
}

// False means that a listener destroyed the gateway; the caller must then return without touching
// a member.
bool SocketGateway::emitOnline(bool live) {
  if (streamsClosed_) return true;
  QPointer<SocketGateway> self(this);
  Q_EMIT online(live);
  return !self.isNull();
}

bool SocketGateway::emitEvent(const Json& event) {
  if (streamsClosed_) return true;
  QPointer<SocketGateway> self(this);
  Q_EMIT events(event);
  return !self.isNull();
}

}  // namespace kivora
