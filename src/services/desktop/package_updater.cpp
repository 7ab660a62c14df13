/*
 * Finds a newer release, downloads its package, verifies size and digest and hands it over for
 * installation. check() frames each run: it awaits runCheck() and turns whatever that throws into
 * the paused or error stage, while an Outcome in its frame records how far the run came. install()
 * works only from the ready stage that runCheck() reaches. Package files are inspected, hashed,
 * renamed and removed in jobs on the file worker. The updater may be destroyed during a co_await,
 * so the coroutines hold a QPointer and test it before touching members again.
 */
#include "services/desktop/package_updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFuture>
#include <cstdio>
#include <qcoro/qcorofuture.h>

#include "data/http_exchange.h"
#include "data/transport_error.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "model/format_error.h"
#include "platform/preferences.h"
#include "services/desktop/update_artifact_rules.h"
#include "services/desktop/verify_download.h"

namespace kivora {

namespace {

// Holds a release label. When the offered release has the same label, runCheck() stops with an
// UpdateStateError unless a retry was asked for.
const QString kAttemptMark = QStringLiteral("update.attempt");
// Holds the label of the release whose download was paused, so that automatic checks leave it
// alone even after a restart.
const QString kPausedMark = QStringLiteral("update.paused");

// The previous install did not replace the running version.
struct UpdateStateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Renames over an existing file in one step, so a stale package of the same
// name never blocks the verified one.
bool renameReplacing(const QString& from, const QString& to) {
  // QFile::rename refuses when the target exists, so the C function is used. Both names must lie
  // on the same file system.
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Size first (cheap), then the digest in 1 MiB reads, both on the file
// worker: after every write queued before, and off the window's thread.
QCoro::Task<bool> packageMatches(std::shared_ptr<UpdateFileWorker> files, QString path, std::optional<qint64> size,
                                 QString digest) {
  // The job runs on another thread, so it captures its values by copy.
  QFuture<bool> checking = files->run([path, size, digest] {
    const QFileInfo info(path);
    // An unknown size skips only the size test; the digest is compared regardless.
    if (!info.isFile() || (size && info.size() != *size)) return false;
    return fileMatchesDigest(path, digest);
  });
  const bool matches = co_await checking;
  co_return matches;
}

// Removes `path`; true when it is gone.
bool removeFile(const QString& path) { return QFile::remove(path) || !QFileInfo::exists(path); }

// The updates folder and what it holds of one release.
struct CacheState {
  // The three values are gathered in one worker job, so no other job of that worker changes the
  // folder between them.
  bool folderReady = false;
  bool installerPresent = false;
  qint64 partialLength = 0;
};

// Gives 0 for a missing path, a folder and an empty file alike, so 0 means there is nothing to
// resume.
qint64 regularFileLength(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : 0;
}

}  // namespace

// Lives in check()'s frame and is filled through a pointer, so step, status and release survive an
// exception out of runCheck(). The first step is preset because the manifest request comes first.
struct PackageUpdater::Outcome {
  QString step = QStringLiteral("manifest_request");
  std::optional<int> status;
  std::optional<ReleaseManifest> release;
};

PackageUpdater::PackageUpdater(PackageUpdaterSetup setup, Clock& clock, QObject* parent)
    : DesktopUpdater(parent),
      setup_(std::move(setup)),
      clock_(clock),
      client_(new QNetworkAccessManager(this)),
      files_(std::make_shared<UpdateFileWorker>()),
      timer_(clock) {
  // Redirects are not followed: a 3xx answer to the manifest request arrives as its own status and
  // is refused as not 200. Without a cookie jar and a cache, no request carries state from an
  // earlier one.
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  client_->setCookieJar(nullptr);
  client_->setCache(nullptr);
}

PackageUpdater::~PackageUpdater() {
  disposed_ = true;
  timer_.cancel();
}

QString PackageUpdater::updatesFolder() const { return QDir(setup_.supportFolder).filePath(QStringLiteral("updates")); }

// May give null, so callers test the result and go on without marks.
Preferences* PackageUpdater::preferences() const { return setup_.preferences ? setup_.preferences() : nullptr; }

// Once disposed, no listener is told anything, even if a coroutine is still unwinding.
void PackageUpdater::tell() {
  if (!disposed_) emit notified();
}

// The first check is awaited before the timer starts, so an updater disposed of meanwhile never
// starts it.
QCoro::Task<void> PackageUpdater::start() {
  if (disposed_) co_return;
  QPointer<PackageUpdater> self(this);
  QCoro::Task<void> first = check(true, false);
  co_await std::move(first);
  if (!self || disposed_) co_return;
  timer_.startPeriodic(kCheckPeriodMs, [self] {
    if (self && !self->disposed_) detach(self->check(true, false), "update check");
  });
}

QCoro::Task<void> PackageUpdater::check(bool automatic, bool retryFailedInstall) {
  // Overlapping runs are refused, and a package that is ready or being installed is left alone.
  if (busy_ || disposed_ || stage_ == UpdateStage::ready || stage_ == UpdateStage::installing) co_return;
  // Only automatic checks respect the pause; a check the user asks for goes on and resumes the
  // download.
  if (automatic && stage_ == UpdateStage::paused) co_return;
  QPointer<PackageUpdater> self(this);
  // Set before the first co_await, so a second call during this run returns at once.
  busy_ = true;
  cancelled_ = false;
  failure_.clear();
  stage_ = UpdateStage::checking;
  tell();

  Outcome outcome;
  std::exception_ptr error;
  try {
    QCoro::Task<void> run = runCheck(automatic, retryFailedInstall, &outcome);
    co_await std::move(run);
  } catch (...) {
    // C++ allows no co_await in a handler, and the failure log below is awaited, so the exception
    // is kept and sorted later.
    error = std::current_exception();
  }
  if (!self) co_return;
  std::optional<FailureLine> logLine;
  if (error) {
    // Once interrupted() holds, an error of any type counts as a pause, because breaking off a
    // request can surface as an ordinary failure.
    bool cancelledEnd = interrupted();
    UpdateError family;
    std::optional<int> status = outcome.status;
    // Thrown again only to sort it by type. An unlisted type keeps the default family of
    // UpdateError.
    try {
      std::rethrow_exception(error);
    } catch (const UpdateTransferCancelled&) {
      cancelledEnd = true;
    } catch (const TimeoutError&) {
      family.family = UpdateErrorFamily::timeout;
    } catch (const FormatError&) {
      family.family = UpdateErrorFamily::format;
    } catch (const UpdateStateError&) {
      family.family = UpdateErrorFamily::state;
    } catch (const TransportError&) {
      family.family = UpdateErrorFamily::network;
    } catch (const UpdateTransferFailure& f) {
      family = {UpdateErrorFamily::transfer, f.kind};
      // The transfer's status replaces the manifest's: with 200 for the manifest and 404 for the
      // package, 404 is logged.
      if (f.httpStatus) status = f.httpStatus;
    } catch (const UpdateFileError&) {
      family.family = UpdateErrorFamily::filesystem;
    } catch (...) {
    }
    if (cancelledEnd) {
      stage_ = UpdateStage::paused;
      speed_ = 0;
      // Only cancel() leaves a mark, not dispose(), and only once the release is known. A cancel
      // while the manifest is loading has no label to store.
      if (cancelled_ && !disposed_ && outcome.release)
        if (Preferences* prefs = preferences()) prefs->setString(kPausedMark, outcome.release->label());
    } else {
      logLine = fail(family, outcome.step, status);
    }
  }
  if (pending_) pending_->interrupt();
  // The log line is written while busy_ still holds, so no new check starts before it is done, and
  // listeners hear of the error only afterwards.
  if (logLine) {
    QFuture<bool> logging = files_->run([line = *logLine] {
      return appendUpdateFailureLog(line.folder, line.step, line.kind, line.status, line.at);
    });
    co_await logging;
    if (!self) co_return;
  }
  // Cleared before the last tell(), so a listener may start a new check straight from the signal.
  busy_ = false;
  if (transfer_) transfer_->deleteLater();
  transfer_ = nullptr;
  tell();
}

// Sets the error stage but writes nothing itself. The returned values let check() write the log on
// the file worker without touching members there.
PackageUpdater::FailureLine PackageUpdater::fail(const UpdateError& error, const QString& step,
                                                 std::optional<int> status) {
  const UpdateFailureWords words = updateFailureWords(error, step);
  stage_ = UpdateStage::error;
  speed_ = 0;
  failure_ = words.key;
  return {setup_.supportFolder, step, words.kind, status, clock_.now()};
}

// Returns the whole body or throws. The status goes out through the pointer as soon as the head is
// in, so a later failure can still be logged with it.
QCoro::Task<QByteArray> PackageUpdater::fetchManifest(std::optional<int>* status) {
  if (!isAllowedServiceUrl(setup_.manifestUrl)) throw FormatError("manifest");
  QPointer<PackageUpdater> self(this);
  QNetworkRequest request(setup_.manifestUrl);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Accept", "application/json");
  QNetworkReply* reply = client_->get(request);
  reply->setReadBufferSize(kReleaseManifestCap + 1);
  HttpExchange exchange(reply, clock_);
  pending_ = &exchange;
  // The exchange lives in this frame: whatever ends the frame ends the
  // pending request with it.
  struct Forget {
    QPointer<PackageUpdater> owner;
    HttpExchange* exchange;
    ~Forget() {
      if (owner && owner->pending_ == exchange) owner->pending_ = nullptr;
    }
  } forget{self, &exchange};
  // One deadline covers head and body. If the head takes 4 seconds, the body gets the limit less 4
  // seconds, and a slow trickle of chunks can't extend it.
  const qint64 deadline = clock_.monotonicMs() + kManifestLimitMs;
  co_await exchange.waitHead(kManifestLimitMs);
  if (!self || interrupted()) throw UpdateTransferCancelled();
  *status = exchange.status();
  // A declared length over the cap is refused before reading. A missing one counts as 0 and is
  // left to the running total below.
  if (exchange.status() != 200 || exchange.declaredLength().value_or(0) > kReleaseManifestCap) {
    exchange.abort();
    throw FormatError("manifest");
  }
  QByteArray body;
  for (;;) {
    const qint64 left = deadline - clock_.monotonicMs();
    if (left <= 0) {
      exchange.abort();
      throw TimeoutError(kManifestLimitMs);
    }
    QByteArray piece = co_await exchange.nextChunk(left);
    if (!self || interrupted()) throw UpdateTransferCancelled();
    // An empty chunk marks the end of the body.
    if (piece.isEmpty()) break;
    body += piece;
    if (body.size() > kReleaseManifestCap) {
      exchange.abort();
      throw FormatError("manifest size");
    }
  }
  co_return body;
}

// Returns with the stage current, paused or ready; every other end is an exception that check()
// sorts. outcome->step is set before each phase, so the failure names the phase it happened in.
QCoro::Task<void> PackageUpdater::runCheck(bool automatic, bool retryFailedInstall, Outcome* outcome) {
  QPointer<PackageUpdater> self(this);
  // Called after each co_await. The QPointer is tested first, because interrupted() would use a
  // destroyed object otherwise.
  auto stillHere = [&self, this] {
    if (!self || interrupted()) throw UpdateTransferCancelled();
  };

  QCoro::Task<QByteArray> fetch = fetchManifest(&outcome->status);
  const QByteArray body = co_await std::move(fetch);
  stillHere();

  outcome->step = QStringLiteral("manifest_decode");
  auto decoded = decodeReleaseManifest(body);
  if (const auto* refusal = std::get_if<ManifestRefusal>(&decoded)) {
    // The decoder names a more precise step, which replaces the general one in the log.
    outcome->step = refusal->step;
    throw FormatError(refusal->reason.toStdString());
  }
  ReleaseManifest release = std::get<ReleaseManifest>(std::move(decoded));
  if (!isNewerRelease(release.version, release.build, setup_.runningVersion)) {
    manifest_ = nullptr;
    stage_ = UpdateStage::current;
    co_return;
  }

  outcome->step = QStringLiteral("preferences");
  const QString label = release.label();
  Preferences* prefs = preferences();
  if (prefs && prefs->getString(kAttemptMark) == label) {
    // Offering the release already tried would repeat the same failed install, so only an explicit
    // retry clears the mark and goes on.
    if (!retryFailedInstall) throw UpdateStateError("Previous update did not replace this version");
    prefs->remove(kAttemptMark);
  }

  outcome->step = QStringLiteral("installer_metadata");
  if (const std::optional<ManifestRefusal> refusal = readInstallerMetadata(release, setup_.downloadHosts))
    throw FormatError(refusal->reason.toStdString());
  manifest_ = release.raw;
  // From here on check() knows the label and can remember a pause.
  outcome->release = release;

  outcome->step = QStringLiteral("installer_cache");
  const QString folder = updatesFolder();
  const QString digest = release.sha256.toLower();
  // Label and digest are both in the name, so a package rebuilt under the same label gets its own
  // file and never resumes onto other bytes. The digest is in lower case, so its spelling in the
  // manifest doesn't change the path.
  const QString installerPath = QDir(folder).filePath(QStringLiteral("Kivora-") + label + QLatin1Char('-') + digest +
                                                      updateArtifactExtension(release.sources.first()));
  const QString partialPath = installerPath + QStringLiteral(".partial");
  QFuture<CacheState> inspecting = files_->run([folder, installerPath, partialPath] {
    CacheState state;
    state.folderReady =
        QDir().mkpath(folder) &&
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    state.installerPresent = QFileInfo(installerPath).isFile();
    state.partialLength = regularFileLength(partialPath);
    return state;
  });
  const CacheState cache = co_await inspecting;
  stillHere();
  if (!cache.folderReady) throw UpdateFileError("could not prepare the updates folder");
  qint64 partialLength = cache.partialLength;
  if (prefs && automatic && prefs->getString(kPausedMark) == label) {
    // An automatic check never resumes a download the user paused.
    received_ = partialLength;
    total_ = release.size;
    speed_ = 0;
    stage_ = UpdateStage::paused;
    co_return;
  }
  // Reached by a manual check, or by an automatic one that finds another release; the old pause no
  // longer applies.
  if (prefs && prefs->contains(kPausedMark)) prefs->remove(kPausedMark);

  // A finished package is preferred. A partial file is worth hashing only if it may be complete:
  // with a size of 1000, one of 1000 bytes is verified and one of 400 is resumed. With no known
  // size, any non-empty partial file is tried.
  QString candidate;
  if (cache.installerPresent)
    candidate = installerPath;
  else if (partialLength > 0 && (!release.size || partialLength == *release.size))
    candidate = partialPath;
  if (!candidate.isEmpty()) {
    stage_ = UpdateStage::verifying;
    tell();
    QCoro::Task<bool> verifying = packageMatches(files_, candidate, release.size, digest);
    const bool matches = co_await std::move(verifying);
    stillHere();
    if (matches) {
      // -1 stands for a failed rename, as lengths are never negative.
      QFuture<qint64> keeping = files_->run([candidate, partialPath, installerPath]() -> qint64 {
        if (candidate == partialPath && !renameReplacing(partialPath, installerPath)) return -1;
        return regularFileLength(installerPath);
      });
      const qint64 kept = co_await keeping;
      stillHere();
      if (kept < 0) throw UpdateFileError("could not keep the package");
      installer_ = installerPath;
      installerDigest_ = digest;
      installerSize_ = release.size;
      received_ = kept;
      total_ = received_;
      speed_ = 0;
      stage_ = UpdateStage::ready;
      co_return;
    }
    // Bytes that failed the check are never resumed onto.
    QFuture<std::optional<qint64>> removing = files_->run([candidate, partialPath]() -> std::optional<qint64> {
      if (!removeFile(candidate)) return std::nullopt;
      return regularFileLength(partialPath);
    });
    const std::optional<qint64> left = co_await removing;
    stillHere();
    if (!left) throw UpdateFileError("could not remove a package that failed its check");
    // After a bad finished package a partial file may remain and is resumed; after a bad partial
    // file this is 0 and the download starts over.
    partialLength = *left;
  }

  stage_ = UpdateStage::available;
  tell();
  stage_ = UpdateStage::downloading;
  speed_ = 0;
  attempt_ = 1;
  // Progress starts at the bytes already on disk, so a resumed download doesn't appear to start
  // from zero.
  received_ = partialLength;
  total_ = release.size;
  tell();
  outcome->step = QStringLiteral("installer_request");
  transfer_ = new UpdateTransfer(client_, clock_, files_, this);
  QPointer<PackageUpdater> guard = self;
  auto onProgress = [guard](const UpdateTransferProgress& p) {
    // A late callback after a cancel would bring back the speed that cancel() set to zero, so it
    // is dropped.
    if (!guard || guard->interrupted()) return;
    guard->received_ = p.received;
    guard->total_ = p.total;
    guard->speed_ = p.bytesPerSecond;
    guard->tell();
  };
  auto onSource = [guard](int attempt) {
    if (!guard || guard->interrupted()) return;
    guard->attempt_ = attempt;
    guard->speed_ = 0;
    guard->tell();
  };
  QCoro::Task<void> download = transfer_->download(release.size, onProgress, onSource, partialPath, release.sources);
  co_await std::move(download);
  stillHere();

  outcome->step = QStringLiteral("installer_verify");
  stage_ = UpdateStage::verifying;
  speed_ = 0;
  tell();
  // The whole file is hashed, including bytes kept from an earlier run.
  QCoro::Task<bool> verifying = packageMatches(files_, partialPath, release.size, digest);
  const bool matches = co_await std::move(verifying);
  stillHere();
  // A bad file is removed at once; left in place, the next check would find it as a partial file.
  QFuture<bool> settling = files_->run([matches, partialPath, installerPath] {
    return matches ? renameReplacing(partialPath, installerPath) : removeFile(partialPath);
  });
  const bool settled = co_await settling;
  stillHere();
  // Tested before the file result, so a wrong digest is reported as such even if the removal
  // failed too.
  if (!matches) throw FormatError("sha256 mismatch");
  if (!settled) throw UpdateFileError("could not keep the package");
  installer_ = installerPath;
  installerDigest_ = digest;
  installerSize_ = release.size;
  total_ = received_;
  stage_ = UpdateStage::ready;
}

// True means showPackage reported success, not that the new version is installed. Without a
// showPackage callback the call ends in the error stage.
QCoro::Task<bool> PackageUpdater::install() {
  if (installer_.isEmpty() || stage_ != UpdateStage::ready || disposed_) co_return false;
  QPointer<PackageUpdater> self(this);
  // Set before the first co_await, so a second install() or a check() returns without effect.
  stage_ = UpdateStage::installing;
  tell();
  bool shown = false;
  try {
    // Checked again just before the hand-over: the file may have changed
    // since it was verified.
    QCoro::Task<bool> verifying = packageMatches(files_, installer_, installerSize_, installerDigest_);
    const bool matches = co_await std::move(verifying);
    if (!self) co_return false;
    if (!matches) {
      QFuture<bool> removing = files_->run([path = installer_] { return removeFile(path); });
      co_await removing;
      if (!self) co_return false;
      // With the path empty, install() refuses until a later check provides a new package.
      installer_.clear();
      throw FormatError("sha256 mismatch");
    }
    if (setup_.showPackage) {
      QCoro::Task<bool> showing = setup_.showPackage(installer_);
      shown = co_await std::move(showing);
      if (!self) co_return false;
    }
  } catch (...) {
    // A mismatch and a failed hand-over end alike: the user gets one message for both.
    shown = false;
  }
  if (!self) co_return false;
  if (!shown) {
    stage_ = UpdateStage::error;
    failure_ = QStringLiteral("updateFailureInstall");
    tell();
    co_return false;
  }
  // Back to ready, so the same package can be shown again.
  stage_ = UpdateStage::ready;
  tell();
  co_return true;
}

// Verifying and installing can't be cancelled. The stage changes at once, but busy_ stays set
// until check() has unwound, so a new check before that returns without effect.
void PackageUpdater::cancel() {
  if (stage_ != UpdateStage::downloading && stage_ != UpdateStage::checking) return;
  // Set before the interrupts, because check() reads it to tell a user's pause from other ends.
  cancelled_ = true;
  if (pending_) pending_->interrupt();
  if (transfer_) transfer_->cancel();
  speed_ = 0;
  stage_ = UpdateStage::paused;
  tell();
}

// Can be called repeatedly. disposed_ is set before the interrupts, so the unwinding run neither
// signals nor stores a pause mark.
void PackageUpdater::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (pending_) pending_->interrupt();
  if (transfer_) transfer_->cancel();
  timer_.cancel();
  disconnect(this, &DesktopUpdater::notified, nullptr, nullptr);
}

}  // namespace kivora
