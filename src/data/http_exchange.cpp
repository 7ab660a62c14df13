/*
 * Turns the signals of a QNetworkReply into coroutine waits with time limits. A wait loops: it
 * looks at the state the signal handlers left, works out the time still left, and suspends in an
 * EventAwaiter until wake() or the clock's timer resumes it. There is a single waiting_ handle, so
 * only one wait may be under way at a time. The reply's end, an abort and a destroyed reply all
 * end up in finished_ and error_, which throwIfFailed() turns into an exception or lets pass.
 */
#include "data/http_exchange.h"

#include <QNetworkRequest>
#include "data/transport_error.h"

namespace kivora {

namespace {

// Statuses of 400 and above arrive as errors of the reply (Qt maps them onto
// its content, protocol and server codes); they are answers, not failures of
// the connection. Codes below 200 are the connection's and proxy's own.
bool isHttpStatusError(QNetworkReply::NetworkError e, int status) {
  // Includes status 0 (no head) and a 200 whose connection drops midway: both stay transport
  // failures.
  if (status < 400) return false;
  // This code lies below ContentAccessDenied, so the comparison below would miss it.
  if (e == QNetworkReply::ProxyAuthenticationRequiredError) return status == 407;
  return e >= QNetworkReply::ContentAccessDenied;
}

}  // namespace

// Suspends until the reply reports anything (head, data, end) or ms passes.
struct HttpExchange::EventAwaiter {
  HttpExchange* ex;
  qint64 ms;
  bool timedOut = false;
  TimerId timer = 0;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    ex->waiting_ = h;
    if (ms >= 0) {
      timer = ex->clock_.singleShot(ms, [this] {
        // Cleared first, so that await_resume() does not cancel a timer that has already fired.
        timer = 0;
        timedOut = true;
        ex->wake();
      });
    }
  }
  // True when woken by the reply, false when the time ran out.
  bool await_resume() {
    // The pending timer points at this awaiter, which is gone once the co_await expression ends.
    if (timer) ex->clock_.cancel(timer);
    return !timedOut;
  }
};

HttpExchange::HttpExchange(QNetworkReply* reply, Clock& clock) : reply_(reply), clock_(clock) {
  if (!reply) {
    // Without a reply the exchange starts out finished, so a wait throws this error instead of
    // suspending for signals that cannot come.
    finished_ = true;
    error_ = QNetworkReply::UnknownNetworkError;
    errorText_ = QStringLiteral("no reply");
    return;
  }
  connections_ << QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] {
    if (reply_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) headSeen_ = true;
    wake();
  });
  connections_ << QObject::connect(reply, &QNetworkReply::readyRead, [this] { wake(); });
  connections_ << QObject::connect(reply, &QNetworkReply::finished, [this] { onFinished(); });
  // The manager went away with the reply still open (the client was torn
  // down): the exchange ends as a closed connection.
  connections_ << QObject::connect(reply, &QObject::destroyed, [this] {
    if (!finished_) {
      finished_ = true;
      error_ = QNetworkReply::OperationCanceledError;
      errorText_ = QStringLiteral("connection closed");
    }
    wake();
  });
  // A reply that ended before the connections were made will not signal again, so its outcome is
  // taken here.
  if (reply->isFinished()) onFinished();
}

HttpExchange::~HttpExchange() {
  *alive_ = false;
  // Must come before abort(), which emits finished at once and would run onFinished() on an object
  // being destroyed.
  for (const auto& c : std::as_const(connections_)) QObject::disconnect(c);
  if (reply_) {
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
  }
}

void HttpExchange::wake() {
  // The handle is cleared before resuming, because the coroutine may suspend again and store a new
  // one. It may also destroy this exchange, so no member may be touched after resume().
  if (auto h = std::exchange(waiting_, {})) h.resume();
}

void HttpExchange::onFinished() {
  if (finished_) return;
  finished_ = true;
  if (reply_) {
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) headSeen_ = true;
    error_ = reply_->error();
    errorText_ = reply_->errorString();
    // The connection dropped before the answer and the body could not be
    // sent again (see OneShotBody): a lost connection, nothing else.
    if (error_ == QNetworkReply::ContentReSendError && !headSeen_) {
      error_ = QNetworkReply::RemoteHostClosedError;
      errorText_ = QStringLiteral("connection closed before the answer");
    }
  }
  wake();
}

void HttpExchange::abort() {
  if (aborted_) return;
  aborted_ = true;
  // With the signals cut first, the reply's abort() cannot reach onFinished() and resume the
  // waiting coroutine inside the caller.
  for (const auto& c : std::as_const(connections_)) QObject::disconnect(c);
  connections_.clear();
  if (reply_ && !reply_->isFinished()) reply_->abort();
  if (!finished_) {
    finished_ = true;
    error_ = QNetworkReply::OperationCanceledError;
    errorText_ = QStringLiteral("connection closed");
  }
}

void HttpExchange::interrupt() {
  abort();
  if (!waiting_) return;
  std::weak_ptr<bool> alive = alive_;
  // The exchange may be destroyed before this turn comes, so the flag is tested before this is
  // used.
  clock_.singleShot(0, [this, alive] {
    const std::shared_ptr<bool> live = alive.lock();
    if (live && *live) wake();
  });
}

void HttpExchange::throwIfFailed() const {
  if (error_ == QNetworkReply::NoError) return;
  // With a head in hand, a 404 is an answer for the caller to read through status(). After abort()
  // the error is thrown whatever the status.
  if (headSeen_ && !aborted_ && isHttpStatusError(error_, status())) return;
  throw TransportError(error_, errorText_.isEmpty() ? QStringLiteral("connection failed") : errorText_);
}

int HttpExchange::status() const {
  if (!reply_) return 0;
  return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::optional<qint64> HttpExchange::declaredLength() const {
  if (!reply_ || !reply_->hasRawHeader("Content-Length")) return std::nullopt;
  bool ok = false;
  const qint64 n = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
  if (!ok || n < 0) return std::nullopt;
  return n;
}

QByteArray HttpExchange::rawHeader(const QByteArray& name) const {
  return reply_ ? reply_->rawHeader(name) : QByteArray();
}

QCoro::Task<void> HttpExchange::waitHead(qint64 limitMs) {
  // A fixed deadline keeps wake-ups without a head from extending the limit: with 5000 ms, one
  // after 1200 ms leaves 3800.
  const qint64 deadline = limitMs < 0 ? -1 : clock_.monotonicMs() + limitMs;
  while (!headSeen_ && !finished_) {
    const qint64 left = deadline < 0 ? -1 : deadline - clock_.monotonicMs();
    if (deadline >= 0 && left <= 0) {
      abort();
      throw TimeoutError(limitMs);
    }
    if (!co_await EventAwaiter{this, left}) {
      abort();
      throw TimeoutError(limitMs);
    }
  }
  if (!headSeen_) {
    // The reply ended without a head. One that ended without an error either still throws below,
    // so a normal return means the head is there.
    throwIfFailed();
    throw TransportError(QNetworkReply::ProtocolFailure, QStringLiteral("no response head"));
  }
}

QCoro::Task<QByteArray> HttpExchange::nextChunk(qint64 waitMs) {
  const qint64 deadline = waitMs < 0 ? -1 : clock_.monotonicMs() + waitMs;
  for (;;) {
    // Buffered bytes go out before the end or an error is looked at, so data received ahead of a
    // dropped connection is delivered and the failure shows on a later call.
    if (reply_ && !aborted_ && reply_->bytesAvailable() > 0) co_return reply_->read(reply_->bytesAvailable());
    if (finished_) {
      throwIfFailed();
      co_return QByteArray();
    }
    const qint64 left = deadline < 0 ? -1 : deadline - clock_.monotonicMs();
    if (deadline >= 0 && left <= 0) {
      abort();
      throw TimeoutError(waitMs);
    }
    if (!co_await EventAwaiter{this, left}) {
      abort();
      throw TimeoutError(waitMs);
    }
  }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::readBody(qint64 limitMs, qint64 maxBytes) {
  const qint64 deadline = limitMs < 0 ? -1 : clock_.monotonicMs() + limitMs;
  QByteArray body;
  for (;;) {
    qint64 left = -1;
    if (deadline >= 0) {
      left = deadline - clock_.monotonicMs();
      if (left <= 0) {
        abort();
        throw TimeoutError(limitMs);
      }
    }
    QByteArray chunk;
    try {
      chunk = co_await nextChunk(left);
    } catch (const TimeoutError&) {
      // nextChunk() reports only the time it was given, say 4000 ms left of 10000; the caller
      // should see the whole limit.
      throw TimeoutError(limitMs);
    }
    if (chunk.isEmpty()) co_return body;
    // Checked before appending. With maxBytes 1000 and 900 bytes held, a chunk of 100 still fits
    // and one of 101 aborts.
    if (body.size() + chunk.size() > maxBytes) {
      abort();
      co_return std::nullopt;
    }
    body += chunk;
  }
}

}  // namespace kivora
