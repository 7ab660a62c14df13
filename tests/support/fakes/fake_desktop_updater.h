#pragma once
// The desktop updater of the tests: the manifest and stage the test sets,
// the installer's answer it chooses, and a record of checks and installs.
#include <QList>

#include "model/json.h"
#include "services/desktop/desktop_updater_interface.h"

namespace kivora::test {

class FakeDesktopUpdater final : public DesktopUpdater {
 public:
  Json manifest() const override { return manifest_; }
  UpdateStage stage() const override { return stage_; }
  QCoro::Task<void> start() override {
    ++startCount;
    co_return;
  }
  QCoro::Task<void> check(bool, bool retryFailedInstall) override {
    checks.append(retryFailedInstall);
    co_return;
  }
  QCoro::Task<bool> install() override {
    ++installs;
    co_return installAnswer;
  }
  void dispose() override {}

  void setManifest(Json m) {
    manifest_ = std::move(m);
    emit notified();
  }
  void setStage(UpdateStage s) { stage_ = s; }

  bool installAnswer = false;
  int startCount = 0;
  int installs = 0;
  // retryFailedInstall of every check, in order.
  QList<bool> checks;

 private:
  Json manifest_;
  UpdateStage stage_ = UpdateStage::current;
};

}  // namespace kivora::test
