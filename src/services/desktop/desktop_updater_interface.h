#pragma once
// What the application state needs of the desktop updater: its verified
// manifest, its stage, a check on demand and the hand-off to the installer.
#include <QObject>
#include <qcoro/qcorotask.h>

#include "model/json.h"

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
  // An automatic check now, then every 3600 s.
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<void> check(bool automatic, bool retryFailedInstall) = 0;
  // True when the installer was started.
  virtual QCoro::Task<bool> install() = 0;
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
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> check(bool, bool) override { co_return; }
  QCoro::Task<bool> install() override { co_return false; }
  void dispose() override {}
};

}  // namespace kivora
