#pragma once
// Moves an update package from the download hosts into a partial file:
// resumed with a range request, tried up to three times over the manifest's
// sources, a source that stays slow dropped for the next one, anything past
// 1 GiB or the announced size refused. Each piece is queued for the disk as
// it arrives and written on the update file worker, so the package never
// sits in memory and a slow disk never stalls the window.
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "services/desktop/update_file_worker.h"
#include "services/desktop/update_progress.h"

namespace kivora {

class PartialFileWriter;
class UpdateHttpReader;

struct UpdateTransferProgress {
  // Bytes received for the partial file: on the disk, or queued for it (at
  // most a few MiB ahead) while the body flows.
  qint64 received = 0;
  std::optional<qint64> total;
  double bytesPerSecond = 0;

  AtualizacaoProgresso medicao() const { return {received, total.value_or(0), bytesPerSecond}; }
  std::optional<double> fraction() const { return medicao().fracao(); }
};

// A download that ended for good or for this attempt: "size", "range",
// "network", "http", "invalid_range" or "incomplete", with the status when
// one was seen.
class UpdateTransferFailure : public std::runtime_error {
 public:
  UpdateTransferFailure(QString kind, std::optional<int> status)
      : std::runtime_error(kind.toStdString()), kind(std::move(kind)), httpStatus(status) {}
  QString kind;
  std::optional<int> httpStatus;
};

struct UpdateTransferCancelled : std::runtime_error {
  UpdateTransferCancelled() : std::runtime_error("update transfer cancelled") {}
};

// The source averaged less than 512 KiB/s over its first 15 s: a time-out,
// so the next attempt moves to another source.
struct SlowSourceTimeout : TimeoutError {
  SlowSourceTimeout() : TimeoutError(15'000) {}
};

// The partial file could not be opened, written or emptied (the disk is
// full, the path is not writable): never retried.
struct UpdateFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UpdateTransfer : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;
  static constexpr qint64 kSlowWindowMs = 15'000;
  static constexpr qint64 kSlowBytesPerSecond = 524'288;
  static constexpr int kAttempts = 3;
  static constexpr qint64 kReportEveryMs = 250;

  using OnProgress = std::function<void(const UpdateTransferProgress&)>;
  using OnSource = std::function<void(int attempt)>;

  // The client is the updater's own: the body is read over a connection of
  // the transfer's own, through the proxy set on the client if there is
  // one, and never follows a redirect. `files`
  // is the worker every disk operation on the update's files goes through
  // (one of the transfer's own when none is given).
  UpdateTransfer(QNetworkAccessManager* client, Clock& clock, std::shared_ptr<UpdateFileWorker> files = {},
                 QObject* parent = nullptr);
  ~UpdateTransfer() override;

  // Completes when `partialPath` holds the whole package. Throws
  // UpdateTransferFailure, UpdateTransferCancelled, TimeoutError (the slow
  // cut among them), TransportError or UpdateFileError; std::invalid_argument
  // without sources. onSource hears the number of the attempt that follows a
  // failure (2 or 3).
  QCoro::Task<void> download(std::optional<qint64> size, OnProgress onProgress, OnSource onSource, QString partialPath,
                             QList<QUrl> sources);
  // Ends the download at the next piece or wait, the retry wait included.
  // Writes still queued are dropped; the download ends once the file is
  // closed, holding a prefix of the package that a resume continues.
  void cancel();
  bool cancelled() const { return cancelled_; }

 private:
  enum class Woken { event, timer, cancel };
  struct Wait;

  QCoro::Task<void> attempt(QUrl source, QString partialPath, std::optional<qint64> size, bool slowCut,
                            OnProgress onProgress);
  QCoro::Task<void> receive(std::shared_ptr<PartialFileWriter> writer, QUrl source, std::optional<qint64> size,
                            bool slowCut, OnProgress onProgress);
  // Suspends until the reader says something, ms passes (< 0: no limit) or
  // cancel() is called.
  Wait waitFor(qint64 ms);
  void wake(Woken why);
  void dropReader();
  void throwIfCancelled() const;

  QNetworkAccessManager* client_;
  Clock& clock_;
  std::shared_ptr<UpdateFileWorker> files_;
  bool cancelled_ = false;
  QPointer<UpdateHttpReader> reader_;
  std::coroutine_handle<> waiter_;
  TimerId waitTimer_ = 0;
  TimerId cancelWake_ = 0;
  Woken woken_ = Woken::event;
};

}  // namespace kivora
