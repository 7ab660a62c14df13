#pragma once
// One HTTP exchange on a QNetworkReply, awaited with time limits that run on
// kivora::Clock. Qt offers a single transfer timeout; the client needs "so
// long for the head, then so long for the body" and whole-exchange limits, and
// tests need them on FakeClock, so the limits are kept here instead.
//
// Failures: kivora::TimeoutError when a limit passes (the reply is aborted),
// kivora::TransportError when the connection fails before the answer is
// complete. An HTTP status of 400 or more is not a failure here.
#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"

namespace kivora {

class HttpExchange {
 public:
  // Takes ownership of reply (deleted later when the exchange ends).
  HttpExchange(QNetworkReply* reply, Clock& clock);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Waits until the status line and headers have arrived; limitMs < 0 waits
  // without limit.
  QCoro::Task<void> waitHead(qint64 limitMs);

  // The HTTP status, 0 before the head.
  int status() const;
  // The declared Content-Length, none when the answer declares none.
  std::optional<qint64> declaredLength() const;
  QByteArray rawHeader(const QByteArray& name) const;

  // The next piece of the body, waiting at most waitMs for it (< 0: no
  // limit); empty once the whole body has been read.
  QCoro::Task<QByteArray> nextChunk(qint64 waitMs);

  // The rest of the body within limitMs in total (< 0: no limit). Gives none,
  // after aborting, as soon as more than maxBytes have arrived.
  QCoro::Task<std::optional<QByteArray>> readBody(qint64 limitMs, qint64 maxBytes);

  // Drops the connection; later waits fail as a closed connection.
  void abort();
  // abort() from outside the awaiting coroutine (a user's cancel): the wait
  // under way resumes on the clock's next turn instead of at its time limit,
  // and not inside the caller.
  void interrupt();
  bool finished() const { return finished_; }

 private:
  struct EventAwaiter;
  void wake();
  void onFinished();
  // Throws the transport failure of a finished reply, if it ended in one.
  void throwIfFailed() const;

  QPointer<QNetworkReply> reply_;
  Clock& clock_;
  std::coroutine_handle<> waiting_;
  bool headSeen_ = false;
  bool finished_ = false;
  bool aborted_ = false;
  QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
  QString errorText_;
  QList<QMetaObject::Connection> connections_;
  // Lets a deferred wake-up see that the exchange is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivora
