#include "services/desktop/update_transfer.h"

#include <QFuture>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <algorithm>
#include <limits>
#include <qcoro/qcorofuture.h>

#include "data/transport_error.h"
#include "services/desktop/partial_file_writer.h"
#include "services/desktop/update_artifact_rules.h"
#include "services/desktop/update_http_reader.h"

namespace kivora {

namespace {

// Work done in one turn of the event loop before it is given back.
constexpr qint64 kTurnMs = 4;

// The proxy set on the client for this address, which the connection then
// takes as the client would; none when the client has no proxy of its own,
// and the socket follows the application's as every socket does. A caching
// proxy serves whole requests only, not a connection, so it is passed over.
std::optional<QNetworkProxy> clientProxy(const QNetworkAccessManager* client, const QUrl& url) {
  if (client->proxy().type() != QNetworkProxy::DefaultProxy) return client->proxy();
  if (QNetworkProxyFactory* factory = client->proxyFactory()) {
    for (const QNetworkProxy& proxy : factory->queryProxy(QNetworkProxyQuery(url)))
      if (proxy.type() == QNetworkProxy::NoProxy || (proxy.capabilities() & QNetworkProxy::TunnelingCapability))
        return proxy;
  }
  return std::nullopt;
}

TransportError readerFailure(const UpdateHttpReader& reader) {
  return TransportError(reader.networkError(), reader.errorText());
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
  dropReader();
}

UpdateTransfer::Wait UpdateTransfer::waitFor(qint64 ms) { return Wait{this, ms}; }

void UpdateTransfer::wake(Woken why) {
  woken_ = why;
  if (auto h = std::exchange(waiter_, {})) h.resume();
}

void UpdateTransfer::throwIfCancelled() const {
  if (cancelled_) throw UpdateTransferCancelled();
}

void UpdateTransfer::dropReader() {
  if (UpdateHttpReader* reader = reader_.data()) {
    reader->disconnect(this);
    reader->abort();
    reader->deleteLater();
  }
  reader_ = nullptr;
}

void UpdateTransfer::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  dropReader();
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
    dropReader();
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

  dropReader();
  auto* reader = new UpdateHttpReader(this);
  reader_ = reader;
  if (const std::optional<QNetworkProxy> proxy = clientProxy(client_, source)) reader->setProxy(*proxy);
  connect(reader, &UpdateHttpReader::changed, this, [this] { wake(Woken::event); });
  connect(reader, &QObject::destroyed, this, [this] { wake(Woken::event); });
  // The reader asks for the identity coding, and refuses any other: the
  // bytes counted are the bytes of the package.
  reader->get(source, have);

  const qint64 headDeadline = clock_.monotonicMs() + kRequestTimeoutMs;
  while (reader_ && !reader_->headReceived() && !reader_->finished()) {
    const qint64 left = headDeadline - clock_.monotonicMs();
    if (left <= 0) throw TimeoutError(kRequestTimeoutMs);
    const Woken woken = co_await waitFor(left);
    if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
  }
  throwIfCancelled();
  if (!reader_) throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("client closed"));
  if (!reader_->headReceived()) throw readerFailure(*reader_);

  const int status = reader_->status();
  const std::optional<qint64> contentLength = reader_->contentLength();
  std::optional<qint64> expected;
  std::optional<qint64> complete;
  if (status == 206) {
    complete = continuedLength(reader_->header("Content-Range"), have, size, contentLength);
    if (!complete) {
      dropReader();
      throw UpdateTransferFailure(QStringLiteral("invalid_range"), status);
    }
    expected = *complete - have;
  } else if (status == 200) {
    // The whole file again: the range was ignored, so writing starts over.
    have = 0;
    expected = contentLength;
    complete = contentLength ? contentLength : size;
  } else {
    dropReader();
    if (status == 416) writer->empty();
    throw UpdateTransferFailure(updateStatusFailureKind(status), status);
  }
  // An answer whose bytes are not the package's (a content coding) or whose
  // framing is broken is refused before any of it is written.
  if (const UpdateHttpReader::Failure early = reader_->failure();
      early != UpdateHttpReader::Failure::none && early != UpdateHttpReader::Failure::closed) {
    const TransportError failure = readerFailure(*reader_);
    dropReader();
    if (early == UpdateHttpReader::Failure::overlong) throw UpdateTransferFailure(QStringLiteral("size"), status);
    throw failure;
  }
  if (complete && (*complete > kUpdateSizeCap || (size && *complete != *size))) {
    dropReader();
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
    if (!reader_) throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("client closed"));
    const bool readable = reader_->bodyAvailable() > 0;
    if (readable && clock_.monotonicMs() - turnStarted >= kTurnMs) {
      // A fast source must not hold the window: the rest waits for the next
      // turn of the event loop.
      const Woken woken = co_await waitFor(0);
      if (!self || woken == Woken::cancel) throw UpdateTransferCancelled();
      turnStarted = clock_.monotonicMs();
      continue;
    }
    if (writer->failed()) throw UpdateFileError("could not write the partial file");
    if (readable) {
      char* buffer = writer->takeBuffer();
      if (!buffer) {
        // The disk is behind: the socket holds the rest (and, once full,
        // holds the sender back) until the oldest write is done.
        QFuture<void> room = writer->oldestWrite();
        co_await room;
        if (!self) throw UpdateTransferCancelled();
        turnStarted = clock_.monotonicMs();
        continue;
      }
      const qint64 got = reader_->read(buffer, PartialFileWriter::kSlotBytes);
      if (got <= 0) continue;
      received += got;
      answered += got;
      if (received > kUpdateSizeCap || (complete && received > *complete) || (expected && answered > *expected)) {
        dropReader();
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
    if (reader_->finished()) break;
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
  // Everything the connection delivered has been read by now, a body cut
  // short included: the resume asks only for what never came.
  const UpdateHttpReader::Failure ended = reader_->failure();
  const TransportError connectionFailure = readerFailure(*reader_);
  dropReader();
  QFuture<void> closing = writer->close();
  co_await closing;
  if (!self) throw UpdateTransferCancelled();
  throwIfCancelled();
  if (writer->failed()) throw UpdateFileError("could not write the partial file");
  const bool shortAnswer =
      (expected && answered != *expected) || (complete && received != *complete) || (size && received != *size);
  if (ended == UpdateHttpReader::Failure::overlong) throw UpdateTransferFailure(QStringLiteral("size"), status);
  if (shortAnswer) throw UpdateTransferFailure(QStringLiteral("incomplete"), status);
  // A body of unknown length that ended in a failure of the connection, or
  // whose framing broke.
  if (ended != UpdateHttpReader::Failure::none) throw connectionFailure;
  report(received, complete, speed);
}

}  // namespace kivora
