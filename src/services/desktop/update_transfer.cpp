#include "services/desktop/update_transfer.h"

#include <QFuture>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <limits>
#include <qcoro/qcorofuture.h>

#include "data/transport_error.h"
#include "services/desktop/partial_file_writer.h"
#include "services/desktop/update_artifact_rules.h"

namespace kivora {

namespace {

// What the reply may hold before Qt stops reading from the connection. Qt
// holds two to four times this in flight (its HTTP thread's buffer, the
// reply's, and the copies between them), so it sets most of the download's
// resident memory; but when the connection closes while the reply is full,
// what Qt's HTTP thread still held is dropped with the error and a resume
// asks for it again. Neither can be had without the other: over loopback at
// over 1 GiB/s, 4 MiB gave 10 to 17 MiB resident and a cut that refetched
// nothing in most runs and up to about 1 MiB in the others; 2 MiB gave 6 to
// 9 MiB resident and refetched after most cuts; 512 KiB, 3 MiB resident and
// half a mebibyte fetched twice after every cut.
constexpr qint64 kReplyBufferBytes = qint64{4} << 20;
// Work done in one turn of the event loop before it is given back.
constexpr qint64 kTurnMs = 4;

bool hasStatus(const QNetworkReply* reply) {
  return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

std::optional<qint64> declaredLength(const QNetworkReply* reply) {
  if (!reply->hasRawHeader("Content-Length")) return std::nullopt;
  bool ok = false;
  const qint64 n = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
  if (!ok || n < 0) return std::nullopt;
  return n;
}

}  // namespace

struct UpdateTransfer::Wait {
  UpdateTransfer* transfer;
  qint64 ms;

  bool await_ready() const noexcept { return transfer->cancelled_; }
  void await_suspend(std::coroutine_handle<> h) {
    transfer->waiter_ = h;
    transfer->woken_ = Woken::event;
    if (ms >= 0) {
      QPointer<UpdateTransfer> guard(transfer);
      transfer->waitTimer_ = transfer->clock_.singleShot(ms, [guard] {
        if (!guard) return;
        guard->waitTimer_ = 0;
        guard->wake(Woken::timer);
      });
    }
  }
  Woken await_resume() const {
    if (transfer->waitTimer_) transfer->clock_.cancel(std::exchange(transfer->waitTimer_, 0));
    return transfer->cancelled_ ? Woken::cancel : transfer->woken_;
  }
};

UpdateTransfer::UpdateTransfer(QNetworkAccessManager* client, Clock& clock, std::shared_ptr<UpdateFileWorker> files,
                               QObject* parent)
    : QObject(parent),
      client_(client),
      clock_(clock),
      files_(files ? std::move(files) : std::make_shared<UpdateFileWorker>()) {}

UpdateTransfer::~UpdateTransfer() {
  // A download still suspended here stays suspended: nothing may resume it
  // into a transfer that is gone.
  waiter_ = {};
  if (waitTimer_) clock_.cancel(waitTimer_);
  if (cancelWake_) clock_.cancel(cancelWake_);
  dropReply();
}

UpdateTransfer::Wait UpdateTransfer::waitFor(qint64 ms) { return Wait{this, ms}; }

void UpdateTransfer::wake(Woken why) {
  woken_ = why;
  if (auto h = std::exchange(waiter_, {})) h.resume();
}

void UpdateTransfer::throwIfCancelled() const {
  if (cancelled_) throw UpdateTransferCancelled();
}

void UpdateTransfer::dropReply() {
  for (const auto& c : std::as_const(replyConnections_)) QObject::disconnect(c);
  replyConnections_.clear();
  if (QNetworkReply* reply = reply_.data()) {
    // A reply that already carries an error (a status of 400 and above) is
    // closed by its deletion; aborting it again only draws a warning.
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
    reply->deleteLater();
  }
  reply_ = nullptr;
}

void UpdateTransfer::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  dropReply();
  // The waiting download resumes on the next turn, not inside the caller's
  // cancel: the caller finishes its own bookkeeping first.
  if (waiter_) {
    QPointer<UpdateTransfer> guard(this);
    cancelWake_ = clock_.singleShot(0, [guard] {
      if (!guard) return;
      guard->cancelWake_ = 0;
      guard->wake(Woken::cancel);
    });
  }
}

QCoro::Task<void> UpdateTransfer::download(std::optional<qint64> size, OnProgress onProgress, OnSource onSource,
                                           QString partialPath, QList<QUrl> sources) {
  if (sources.isEmpty()) throw std::invalid_argument("sources");
  if (size && (*size < 1 || *size > kUpdateSizeCap)) throw UpdateTransferFailure(QStringLiteral("size"), std::nullopt);
  QPointer<UpdateTransfer> self(this);
  for (int n = 1; n <= kAttempts; ++n) {
    throwIfCancelled();
    const QUrl source = sources[(n - 1) % sources.size()];
    const bool slowCut = sources.size() >= 2 && n != kAttempts;
    std::exception_ptr failure;
    bool retried = false;
    try {
      QCoro::Task<void> one = attempt(source, partialPath, size, slowCut, onProgress);
      co_await std::move(one);
      co_return;
    } catch (const UpdateTransferCancelled&) {
      throw;
    } catch (const UpdateTransferFailure& f) {
      failure = std::current_exception();
      retried = updateFailureRetried(f.kind);
    } catch (const TimeoutError&) {
      failure = std::current_exception();
      retried = true;
    } catch (const TransportError&) {
      failure = std::current_exception();
      retried = true;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) throw UpdateTransferCancelled();
    dropReply();
    throwIfCancelled();
    if (!retried || n == kAttempts) std::rethrow_exception(failure);
    if (onSource) onSource(n + 1);
    const Woken woken = co_await waitFor(qint64{1000} * n);
    if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
  }
}

QCoro::Task<void> UpdateTransfer::attempt(QUrl source, QString partialPath, std::optional<qint64> size, bool slowCut,
                                          OnProgress onProgress) {
  QPointer<UpdateTransfer> self(this);
  auto writer = std::make_shared<PartialFileWriter>(files_, std::move(partialPath));
  std::exception_ptr failure;
  try {
    QCoro::Task<void> body = receive(writer, std::move(source), size, slowCut, std::move(onProgress));
    co_await std::move(body);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever ended the attempt, it ends only once its file is closed: the
  // next attempt, the digest and a resume all read what the disk holds, and
  // after a cancel no write may land in a file the updater deletes or
  // reuses. A cut keeps its queued writes, so nothing that arrived is asked
  // for again.
  if (!self || cancelled_) writer->abandon();
  QFuture<void> closing = writer->close();
  co_await closing;
  if (!self || cancelled_) throw UpdateTransferCancelled();
  // The disk's failure is the cause, whatever the connection did after it.
  if (writer->failed()) throw UpdateFileError("could not write the partial file");
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> UpdateTransfer::receive(std::shared_ptr<PartialFileWriter> writer, QUrl source,
                                          std::optional<qint64> size, bool slowCut, OnProgress onProgress) {
  QPointer<UpdateTransfer> self(this);
  auto report = [&onProgress](qint64 received, std::optional<qint64> total, double speed) {
    if (onProgress) onProgress(UpdateTransferProgress{received, total, speed});
  };
  throwIfCancelled();
  QFuture<std::optional<qint64>> measuring = writer->measure(size ? std::min(*size, kUpdateSizeCap) : kUpdateSizeCap);
  const std::optional<qint64> measured = co_await measuring;
  if (!self) throw UpdateTransferCancelled();
  throwIfCancelled();
  if (!measured) throw UpdateFileError("could not empty the partial file");
  qint64 have = *measured;
  report(have, size, 0);
  throwIfCancelled();

  QNetworkRequest request(source);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Named explicitly, so Qt neither asks for nor unpacks a compressed body:
  // the bytes counted are the bytes of the package.
  request.setRawHeader("Accept-Encoding", "identity");
  if (have > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
  dropReply();
  QNetworkReply* reply = client_->get(request);
  // Room for what a peer has in flight when it drops the connection: Qt
  // delivers what the reply can hold before it reports the close, so a cut
  // loses nothing that arrived and the resume asks only for what never came.
  // Bounded all the same, so a slow disk holds the sender back instead of
  // filling memory.
  reply->setReadBufferSize(kReplyBufferBytes);
  reply_ = reply;
  auto onEvent = [this] { wake(Woken::event); };
  replyConnections_ << connect(reply, &QNetworkReply::metaDataChanged, this, onEvent)
                    << connect(reply, &QNetworkReply::readyRead, this, onEvent)
                    << connect(reply, &QNetworkReply::finished, this, onEvent)
                    << connect(reply, &QObject::destroyed, this, onEvent);

  const qint64 headDeadline = clock_.monotonicMs() + kRequestTimeoutMs;
  while (reply_ && !hasStatus(reply_) && !reply_->isFinished()) {
    const qint64 left = headDeadline - clock_.monotonicMs();
    if (left <= 0) throw TimeoutError(kRequestTimeoutMs);
    const Woken woken = co_await waitFor(left);
    if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
  }
  throwIfCancelled();
  if (!reply_) throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("client closed"));
  if (!hasStatus(reply_)) throw TransportError(reply_->error(), reply_->errorString());

  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const std::optional<qint64> contentLength = declaredLength(reply_);
  std::optional<qint64> expected;
  std::optional<qint64> complete;
  if (status == 206) {
    complete = continuedLength(reply_->rawHeader("Content-Range").trimmed(), have, size, contentLength);
    if (!complete) {
      dropReply();
      throw UpdateTransferFailure(QStringLiteral("invalid_range"), status);
    }
    expected = *complete - have;
  } else if (status == 200) {
    // The whole file again: the range was ignored, so writing starts over.
    have = 0;
    expected = contentLength;
    complete = contentLength ? contentLength : size;
  } else {
    dropReply();
    if (status == 416) writer->empty();
    throw UpdateTransferFailure(updateStatusFailureKind(status), status);
  }
  if (complete && (*complete > kUpdateSizeCap || (size && *complete != *size))) {
    dropReply();
    throw UpdateTransferFailure(QStringLiteral("size"), status);
  }

  // Each piece is queued for the disk as it arrives, so a cut or a crash
  // keeps everything that was received for the resume.
  writer->open(status == 206);
  const qint64 started = clock_.monotonicMs();
  qint64 received = have;
  qint64 answered = 0;
  qint64 lastReportAt = started;
  qint64 reportedBytes = received;
  qint64 lastPieceAt = started;
  double speed = 0;
  bool windowJudged = false;
  report(received, complete, 0);

  auto judgeSlowSource = [&](qint64 now) {
    if (!slowCut || now - started < kSlowWindowMs) return;
    windowJudged = true;
    if (answered * 1000 < kSlowBytesPerSecond * (now - started)) throw SlowSourceTimeout();
  };

  qint64 turnStarted = clock_.monotonicMs();
  for (;;) {
    throwIfCancelled();
    if (!reply_) throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("client closed"));
    if (reply_->bytesAvailable() > 0 && clock_.monotonicMs() - turnStarted >= kTurnMs) {
      // A fast source must not hold the window: the rest waits for the next
      // turn of the event loop.
      const Woken woken = co_await waitFor(0);
      if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
      turnStarted = clock_.monotonicMs();
      continue;
    }
    if (writer->failed()) throw UpdateFileError("could not write the partial file");
    if (reply_->bytesAvailable() > 0) {
      char* buffer = writer->takeBuffer();
      if (!buffer) {
        // The disk is behind: the reply holds the rest (and, once full,
        // holds the sender back) until the oldest write is done.
        QFuture<void> room = writer->oldestWrite();
        co_await room;
        if (!self) throw UpdateTransferCancelled();
        turnStarted = clock_.monotonicMs();
        continue;
      }
      const qint64 got = reply_->read(buffer, std::min(reply_->bytesAvailable(), PartialFileWriter::kSlotBytes));
      if (got <= 0) continue;
      received += got;
      answered += got;
      if (received > kUpdateSizeCap || (complete && received > *complete) || (expected && answered > *expected)) {
        dropReply();
        throw UpdateTransferFailure(QStringLiteral("size"), status);
      }
      writer->write(got);
      const qint64 now = clock_.monotonicMs();
      lastPieceAt = now;
      if (now - lastReportAt >= kReportEveryMs) {
        speed = static_cast<double>(received - reportedBytes) * 1000.0 / static_cast<double>(now - lastReportAt);
        lastReportAt = now;
        reportedBytes = received;
        report(received, complete, speed);
      }
      judgeSlowSource(now);
      continue;
    }
    if (reply_->isFinished()) break;
    const qint64 now = clock_.monotonicMs();
    qint64 until = lastPieceAt + kRequestTimeoutMs;
    if (slowCut && !windowJudged) until = std::min(until, started + kSlowWindowMs);
    const Woken woken = co_await waitFor(std::max<qint64>(0, until - now));
    if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
    turnStarted = clock_.monotonicMs();
    if (woken == Woken::timer) {
      const qint64 at = clock_.monotonicMs();
      if (at - lastPieceAt >= kRequestTimeoutMs) throw TimeoutError(kRequestTimeoutMs);
      judgeSlowSource(at);
    }
  }
  throwIfCancelled();
  const QNetworkReply::NetworkError error = reply_->error();
  const QString errorText = reply_->errorString();
  dropReply();
  QFuture<void> closing = writer->close();
  co_await closing;
  if (!self) throw UpdateTransferCancelled();
  throwIfCancelled();
  if (writer->failed()) throw UpdateFileError("could not write the partial file");
  const bool shortAnswer =
      (expected && answered != *expected) || (complete && received != *complete) || (size && received != *size);
  if (shortAnswer) throw UpdateTransferFailure(QStringLiteral("incomplete"), status);
  // A body of unknown length that ended in a failure of the connection.
  if (error != QNetworkReply::NoError) throw TransportError(error, errorText);
  report(received, complete, speed);
}

}  // namespace kivora
