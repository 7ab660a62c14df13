/*
 * Opens a WebSocket to a media server, trades protobuf messages over it and watches the link with
 * pings. connect() suspends on a shared Pending record, which the first join or leave frame, a
 * lost socket, the time limit, close() or the destructor settles; settling resumes the coroutine
 * inline. After the join, onFrame handles pongs and token refreshes itself and emits other
 * messages. A later loss goes through end(), which closes first and then emits closed, while a
 * plain close() emits nothing.
 */
#include "services/voice/livekit/livekit_signal.h"

#include <QUrlQuery>
#include <algorithm>
#include <QWebSocket>
#include <coroutine>

#include "model/build_settings.h"

namespace kivora {

QUrl rtcUrl(const QString& serverUrl, const QString& token, const SignalConnectOptions& options) {
  QUrl url(serverUrl.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) url.setScheme(QStringLiteral("wss"));
  if (scheme == QLatin1String("http")) url.setScheme(QStringLiteral("ws"));
  const bool tls = url.scheme() == QLatin1String("wss");
  const bool plain = url.scheme() == QLatin1String("ws");
  if (!url.isValid() || url.host().isEmpty() || (!tls && !plain) || (plain && !isLoopbackHost(url.host())) ||
      !url.userInfo().isEmpty()) {
    throw SignalError("Invalid media server address");
  }
  QString path = url.path();
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/rtc"));
  QUrlQuery query;
  // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which a server may read as a
  // space.
  query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
  query.addQueryItem(QStringLiteral("protocol"), QString::number(options.protocol));
  query.addQueryItem(QStringLiteral("auto_subscribe"),
                     options.autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
  query.addQueryItem(QStringLiteral("adaptive_stream"),
                     options.adaptiveStream ? QStringLiteral("1") : QStringLiteral("0"));
  query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
  query.addQueryItem(QStringLiteral("version"), clientVersion());
  query.addQueryItem(QStringLiteral("os"), QStringLiteral("linux"));
  url.setQuery(query);
  url.setFragment(QString());
  return url;
}

// The connect in flight: settled by the join, a failure or the time limit.
struct LiveKitSignal::Pending {
  std::optional<livekit::JoinResponse> join;
  std::optional<QString> failure;
  // Empty until connect() suspends, and emptied again by settle().
  std::coroutine_handle<> waiter;
  bool settled() const { return join || failure; }
};

namespace {
// Trivially destructible: GCC 12 may destroy a co_await temporary twice.
template <typename P>
struct PendingAwaiter {
  P* p;
  // A connect settled before the await must not suspend: settle() found no waiter then and would
  // not come back to resume it.
  bool await_ready() const noexcept { return p->settled(); }
  void await_suspend(std::coroutine_handle<> h) { p->waiter = h; }
  void await_resume() const noexcept {}
};

template <typename P>
void settle(const std::shared_ptr<P>& p) {
  // The handle is taken out before resuming, so a second settle of the same record cannot resume
  // the coroutine twice.
  if (auto h = std::exchange(p->waiter, {})) h.resume();
}
}  // namespace

LiveKitSignal::LiveKitSignal(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

LiveKitSignal::~LiveKitSignal() {
  stopTimers();
  if (pending_ && !pending_->settled()) {
    pending_->failure = QStringLiteral("Signalling ended");
    auto p = pending_;
    settle(p);
  }
  if (socket_) {
    // Cut off before the abort, so that the socket's disconnected signal cannot reach
    // onDisconnected during destruction.
    socket_->disconnect(this);
    socket_->abort();
    delete socket_;
  }
}

bool LiveKitSignal::isOpen() const { return socket_ && joined_ && socket_->state() == QAbstractSocket::ConnectedState; }

QCoro::Task<livekit::JoinResponse> LiveKitSignal::connect(QString serverUrl, QString token,
                                                          SignalConnectOptions options) {
  // An earlier connect still in flight fails here with "Signalling closed", and its coroutine runs
  // its cleanup before the new socket exists.
  close();
  const QUrl url = rtcUrl(serverUrl, token, options);
  token_ = token;
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, &LiveKitSignal::onFrame);
  QObject::connect(socket_, &QWebSocket::disconnected, this, &LiveKitSignal::onDisconnected);
  // The timer holds only a weak reference, so it does nothing once the attempt is over. The limit
  // spans both the opening of the socket and the wait for the join.
  const std::weak_ptr<Pending> weak = pending;
  const TimerId limit = clock_.singleShot(options.timeoutMs, [weak] {
    auto p = weak.lock();
    if (!p || p->settled()) return;
    p->failure = QStringLiteral("Media server connection timed out");
    settle(p);
  });
  socket_->open(url);
  QPointer<LiveKitSignal> self(this);
  co_await PendingAwaiter<Pending>{pending.get()};
  // The destructor settles a connect in flight: nothing of this is left then.
  if (!self) throw SignalError("Signalling ended");
  clock_.cancel(limit);
  if (pending->failure) {
    const std::string why = pending->failure->toStdString();
    // Only the attempt that is still current may drop the socket; otherwise it could belong to a
    // newer connect.
    if (pending_ == pending) {
      pending_.reset();
      if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
      }
    }
    throw SignalError(why);
  }
  pending_.reset();
  // Runs inside the onFrame call that brought the join, so the next frame already finds the signal
  // joined.
  joined_ = true;
  startPings(*pending->join);
  co_return std::move(*pending->join);
}

// A request made while the socket is not connected is dropped without an error; nothing is queued
// for later.
void LiveKitSignal::send(const livekit::SignalRequest& request) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  const std::string wire = request.SerializeAsString();
  socket_->sendBinaryMessage(QByteArray(wire.data(), static_cast<qsizetype>(wire.size())));
}

void LiveKitSignal::leave() {
  livekit::SignalRequest request;
  request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
  send(request);
  // Pushes the leave request out before close() lets go of the socket.
  if (socket_) socket_->flush();
  close();
}

void LiveKitSignal::close() {
  stopTimers();
  joined_ = false;
  if (pending_ && !pending_->settled()) {
    pending_->failure = QStringLiteral("Signalling closed");
    auto p = pending_;
    settle(p);
  }
  // Checked after settling, because a resumed connect() may already have dropped the socket and
  // set this to null.
  if (socket_) {
    socket_->disconnect(this);
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
  }
}

void LiveKitSignal::onFrame(const QByteArray& frame) {
  livekit::SignalResponse response;
  // A frame that does not parse is dropped: the server owes us nothing more.
  if (!response.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) return;
  if (pending_ && !pending_->settled()) {
    if (response.message_case() == livekit::SignalResponse::kJoin) {
      pending_->join = response.join();
    } else if (response.message_case() == livekit::SignalResponse::kLeave) {
      pending_->failure = QStringLiteral("Media server refused the join");
    } else {
      // Before the join, frames other than join and leave are ignored and the connect keeps
      // waiting.
      return;
    }
    auto p = pending_;
    settle(p);
    return;
  }
  switch (response.message_case()) {
    case livekit::SignalResponse::kPongResp:
    {
      // The stamp is ours echoed back, but it arrives from the server: one far
      // from our clock must not overflow the subtraction.
      qint64 rtt = 0;
      if (__builtin_sub_overflow(clock_.nowMs(), response.pong_resp().last_ping_timestamp(), &rtt)) rtt = 0;
      rttMs_ = std::max<qint64>(0, rtt);
    }
      clock_.cancel(std::exchange(pongDeadline_, 0));
      return;
    case livekit::SignalResponse::kPong:
      clock_.cancel(std::exchange(pongDeadline_, 0));
      return;
    // Replaces the token that connect() was given and is not passed on through message.
    case livekit::SignalResponse::kRefreshToken:
      token_ = QString::fromStdString(response.refresh_token());
      return;
    default:
      break;
  }
  // A slot of message may delete this object, so it is checked before end(). Listeners see the
  // leave message first, then closed.
  QPointer<LiveKitSignal> self(this);
  emit message(response);
  if (self && response.message_case() == livekit::SignalResponse::kLeave) end(QStringLiteral("left"));
}

// While a connect is in flight, the loss reaches its caller as an exception and closed is not
// emitted.
void LiveKitSignal::onDisconnected() {
  if (pending_ && !pending_->settled()) {
    pending_->failure = QStringLiteral("Media server closed the connection");
    auto p = pending_;
    settle(p);
    return;
  }
  end(QStringLiteral("closed"));
}

void LiveKitSignal::startPings(const livekit::JoinResponse& join) {
  // The server gives seconds: 30 becomes 30,000 ms, and 5000 is held to 3600 s. Zero or less means
  // no pings at all, while a zero timeout alone still pings but sets no deadline.
  const qint64 interval = std::clamp<qint64>(join.ping_interval(), 0, 3600) * 1000;
  pingTimeoutMs_ = std::clamp<qint64>(join.ping_timeout(), 0, 3600) * 1000;
  if (interval <= 0) return;
  pingTimer_ = clock_.periodic(interval, [this] { sendPing(); });
}

void LiveKitSignal::sendPing() {
  livekit::SignalRequest request;
  livekit::Ping* ping = request.mutable_ping_req();
  ping->set_timestamp(clock_.nowMs());
  ping->set_rtt(rttMs_);
  send(request);
  // The deadline counts from the oldest unanswered ping. With pings every 10 s and a timeout of 15
  // s, one sent at 10 s expires at 25 s; restarting it at each ping would put it off forever.
  if (pingTimeoutMs_ > 0 && pongDeadline_ == 0) {
    pongDeadline_ = clock_.singleShot(pingTimeoutMs_, [this] {
      // Zero means no deadline is running; set first, so that stopTimers() does not cancel the
      // timer that has just fired.
      pongDeadline_ = 0;
      end(QStringLiteral("ping timeout"));
    });
  }
}

void LiveKitSignal::stopTimers() {
  clock_.cancel(std::exchange(pingTimer_, 0));
  clock_.cancel(std::exchange(pongDeadline_, 0));
}

void LiveKitSignal::end(const QString& reason) {
  // The socket doubles as the mark of a live connection: if a listener has already closed it,
  // closed is not emitted.
  if (!socket_) return;
  close();
  // Comes last, when the old socket and timers are gone, so a listener may connect again from its
  // slot.
  emit closed(reason);
}

}  // namespace kivora
