#pragma once
// Recording doubles of the services the application state owns, for the
// state's tests: each counts the calls the session rules make of it.
#include <QList>
#include <QStringList>

#include "services/desktop/activity_service_interface.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "services/desktop/desktop_updater_interface.h"

namespace kivora::test {

class RecordingAlerts final : public DesktopAlerts {
 public:
  QCoro::Task<void> init() override {
    ++inits;
    // Thrown inside a coroutine, so it reaches the caller when the task is awaited, not at the
    // call; the attempt is already counted.
    if (failInit) throw std::runtime_error("Local notifications initialization failed");
    co_return;
  }
  void setCallbacks(Router, Translator translator, ImageFetcher) override { this->translator = std::move(translator); }
  QCoro::Task<void> clearPrivateCache() override {
    ++privateCacheClears;
    co_return;
  }
  QCoro::Task<void> badge(int count, QString description) override {
    badges.append({count, description});
    co_return;
  }
  void dispose() override { ++disposals; }

  bool failInit = false;
  int inits = 0;
  int privateCacheClears = 0;
  int disposals = 0;
  QList<QPair<int, QString>> badges;
  Translator translator;
};

class RecordingActivity final : public ActivityService {
 public:
  QCoro::Task<void> start() override {
    ++starts;
    co_return;
  }
  QCoro::Task<void> setEnabled(bool enabled) override {
    switches.append(enabled);
    co_return;
  }
  QCoro::Task<void> dispose() override { co_return; }
  int starts = 0;
  QList<bool> switches;
};

class ScriptedUpdater final : public DesktopUpdater {
 public:
  Json manifest() const override { return manifest_; }
  UpdateStage stage() const override { return stage_; }
  QCoro::Task<void> start() override {
    ++startCount;
    co_return;
  }
  // One entry per call, so the list's size is the number of checks.
  QCoro::Task<void> check(bool, bool retryFailedInstall) override {
    checks.append(retryFailedInstall);
    co_return;
  }
  QCoro::Task<bool> install() override {
    ++installs;
    co_return installAnswer;
  }
  void dispose() override {}

  // Only this setter notifies; call setStage first when listeners should find both new values.
  void setManifest(Json m) {
    manifest_ = std::move(m);
    emit notified();
  }
  void setStage(UpdateStage s) { stage_ = s; }

  bool installAnswer = false;
  int startCount = 0;
  int installs = 0;
  QList<bool> checks;

 private:
  Json manifest_;
  UpdateStage stage_ = UpdateStage::current;
};

}  // namespace kivora::test
