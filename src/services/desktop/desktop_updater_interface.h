#pragma once
// What the application state needs of the desktop updater: its verified
// manifest, its stage, a check on demand and the hand-off to the installer.
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "services/desktop/update_progress.h"

namespace kivora {

enum class UpdateStage { current, checking, available, downloading, paused, verifying, ready, installing, error };

class DesktopUpdater : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~DesktopUpdater() override = default;

  // {"version", "build", "url", "sha256", ...} of the last verified check;
  // null before one.
  virtual Json manifest() const = 0;
  virtual UpdateStage stage() const = 0;
  // Bytes on disk, the size when known and the running download's rate.
  virtual AtualizacaoProgresso medicao() const = 0;
  // The text key of the last failure; empty when none.
  virtual QString failure() const = 0;
  // The running download's attempt, 1 to 3.
  virtual int attempt() const = 0;
  // The package's size when known.
  virtual std::optional<qint64> total() const = 0;
  // A check is running.
  virtual bool busy() const = 0;
  // The verified package on disk; empty when none.
  virtual QString installer() const = 0;
  // An automatic check now, then every 3600 s.
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<void> check(bool automatic, bool retryFailedInstall) = 0;
  // True when the installer was started or the package was shown.
  virtual QCoro::Task<bool> install() = 0;
  // Stops a running check or download; the partial file stays for a resume.
  virtual void cancel() = 0;
  virtual void dispose() = 0;

 Q_SIGNALS:
  // Every change of the stage or the manifest.
  void notified();
};

class StandbyUpdater final : public DesktopUpdater {
 public:
  using DesktopUpdater::DesktopUpdater;
  Json manifest() const override { return nullptr; }
  UpdateStage stage() const override { return UpdateStage::current; }
  AtualizacaoProgresso medicao() const override { return {}; }
  QString failure() const override { return {}; }
  int attempt() const override { return 1; }
  std::optional<qint64> total() const override { return std::nullopt; }
  bool busy() const override { return false; }
  QString installer() const override { return {}; }
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> check(bool, bool) override { co_return; }
  QCoro::Task<bool> install() override { co_return false; }
  void cancel() override {}
  void dispose() override {}
};

}  // namespace kivora
