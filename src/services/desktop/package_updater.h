#pragma once
// The Linux client's updater: reads the release manifest of the product site,
// fetches the newer release's package in the background (resumed, over the
// mirrors), checks its size and SHA-256 and hands it to the user in the file
// manager. Nothing it fetched is ever started, unpacked or made executable:
// the user installs the package.
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "model/async/clock.h"
#include "services/desktop/desktop_updater_interface.h"
#include "services/desktop/release_manifest.h"
#include "services/desktop/update_failure_log.h"
#include "services/desktop/update_file_worker.h"
#include "services/desktop/update_transfer.h"

namespace kivora {

class HttpExchange;
class Preferences;

struct PackageUpdaterSetup {
  // The site base + "/download/linux/manifest.json".
  QUrl manifestUrl;
  // The two origins that may serve a package ("scheme://host[:port]").
  QStringList downloadHosts;
  // The application support folder: "updates" and "client-errors.jsonl".
  QString supportFolder;
  // The state's preference store, once it is open; null before.
  std::function<Preferences*()> preferences;
  // Shows the package in the user's file manager; false when nothing could.
  std::function<QCoro::Task<bool>(QString path)> showPackage;
  // The running client, "0.3.88+101".
  QString runningVersion;
};

class PackageUpdater final : public DesktopUpdater {
  Q_OBJECT
 public:
  static constexpr qint64 kCheckPeriodMs = 3'600'000;
  static constexpr qint64 kManifestLimitMs = 30'000;

  explicit PackageUpdater(PackageUpdaterSetup setup, Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~PackageUpdater() override;

  Json manifest() const override { return manifest_; }
  UpdateStage stage() const override { return stage_; }
  AtualizacaoProgresso medicao() const override { return {received_, total_.value_or(0), speed_}; }
  QString failure() const override { return failure_; }
  int attempt() const override { return attempt_; }
  std::optional<qint64> total() const override { return total_; }
  bool busy() const override { return busy_; }
  QString installer() const override { return installer_; }
  QCoro::Task<void> start() override;
  QCoro::Task<void> check(bool automatic, bool retryFailedInstall) override;
  QCoro::Task<bool> install() override;
  void cancel() override;
  void dispose() override;

  // The state opens its preference store after the updater exists.
  void setPreferences(std::function<Preferences*()> preferences) { setup_.preferences = std::move(preferences); }

  // The folder the package and its partial download live in.
  QString updatesFolder() const;

 private:
  struct Outcome;
  // One line of the failure log, written on the file worker.
  struct FailureLine {
    QString folder;
    QString step;
    QString kind;
    std::optional<int> status;
    QDateTime at;
  };
  QCoro::Task<QByteArray> fetchManifest(std::optional<int>* status);
  QCoro::Task<void> runCheck(bool automatic, bool retryFailedInstall, Outcome* outcome);
  FailureLine fail(const UpdateError& error, const QString& step, std::optional<int> status);
  bool interrupted() const { return cancelled_ || disposed_; }
  void tell();
  Preferences* preferences() const;

  PackageUpdaterSetup setup_;
  Clock& clock_;
  QNetworkAccessManager* client_;
  // Every disk operation on the updates folder, in order, off the window's
  // thread; the transfers write through it too.
  std::shared_ptr<UpdateFileWorker> files_;
  UpdateStage stage_ = UpdateStage::current;
  Json manifest_;
  qint64 received_ = 0;
  std::optional<qint64> total_;
  double speed_ = 0;
  int attempt_ = 1;
  QString failure_;
  bool busy_ = false;
  QString installer_;
  QString installerDigest_;
  std::optional<qint64> installerSize_;
  bool cancelled_ = false;
  bool disposed_ = false;
  // The manifest request under way; interrupting it is the pending request's
  // completion.
  HttpExchange* pending_ = nullptr;
  QPointer<UpdateTransfer> transfer_;
  ScopedTimer timer_;
};

}  // namespace kivora
