#pragma once
// The desktop updater of the tests: the manifest and stage the test sets,
// the installer's answer it chooses, and a record of checks and installs.
#include <QList>
#include <optional>

#include "model/json.h"
#include "services/desktop/desktop_updater_interface.h"

namespace kivora::test {

class FakeDesktopUpdater final : public DesktopUpdater {
 public:
  Json manifest() const override { return manifest_; }
  UpdateStage stage() const override { return stage_; }
  AtualizacaoProgresso medicao() const override { return medicao_; }
  QString failure() const override { return failure_; }
  int attempt() const override { return attempt_; }
  std::optional<qint64> total() const override {
    return medicao_.total() > 0 ? std::optional<qint64>(medicao_.total()) : std::nullopt;
  }
  bool busy() const override { return busy_; }
  QString installer() const override { return installer_; }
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
    if (installAnswer && stageAfterInstall) stage_ = *stageAfterInstall;
    co_return installAnswer;
  }
  void cancel() override {
    ++cancels;
    if (stage_ == UpdateStage::downloading || stage_ == UpdateStage::checking) {
      stage_ = UpdateStage::paused;
      emit notified();
    }
  }
  void dispose() override {}

  void setManifest(Json m) {
    manifest_ = std::move(m);
    emit notified();
  }
  void setStage(UpdateStage s) { stage_ = s; }
  // A download's reading as the screens would see it, told to listeners.
  void setProgress(AtualizacaoProgresso reading, int attempt = 1) {
    medicao_ = reading;
    attempt_ = attempt;
    emit notified();
  }
  void setBusy(bool on) {
    busy_ = on;
    emit notified();
  }
  void setInstaller(QString path) {
    installer_ = std::move(path);
    emit notified();
  }
  void setFailure(QString key) {
    failure_ = std::move(key);
    emit notified();
  }

  bool installAnswer = false;
  // The stage a started installer leaves behind (a real one: installing).
  std::optional<UpdateStage> stageAfterInstall;
  int startCount = 0;
  int installs = 0;
  int cancels = 0;
  // retryFailedInstall of every check, in order.
  QList<bool> checks;

 private:
  Json manifest_;
  UpdateStage stage_ = UpdateStage::current;
  AtualizacaoProgresso medicao_;
  QString failure_;
  int attempt_ = 1;
  bool busy_ = false;
  QString installer_;
};

}  // namespace kivora::test
