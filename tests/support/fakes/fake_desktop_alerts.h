#pragma once
// The desktop alerts of the tests (the recording alerts): records what the
// state asked of them, toasts with their callbacks among them, and can refuse
// to start.
#include <QList>
#include <QPair>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "services/desktop/desktop_alerts_interface.h"

namespace kivora::test {

class FakeDesktopAlerts final : public DesktopAlerts {
 public:
  QCoro::Task<void> init() override {
    ++inits;
    if (failInit) throw std::runtime_error("Local notifications initialization failed");
    co_return;
  }
  void setCallbacks(Router, Translator translator, ImageFetcher) override { this->translator = std::move(translator); }
  QCoro::Task<void> clearPrivateCache() override {
    ++privateCacheClears;
    co_return;
  }
  QCoro::Task<void> badge(int count, QString description, Json channels) override {
    badgeChannels.append(std::move(channels));
    badges.append({count, description});
    co_return;
  }
  void dispose() override { ++disposals; }
  QCoro::Task<void> configureTray() override {
    ++trayConfigurations;
    co_return;
  }
  QCoro::Task<void> notify(NotifyRequest request, OpenAction onOpen, ActionHandler onAction) override {
    notified.push_back({std::move(request), std::move(onOpen), std::move(onAction)});
    co_return;
  }
  void setWindowRaiser(std::function<void()> raise) override { raiser = std::move(raise); }
  void sound(QString name, bool force) override {
    sounds << (force ? name + QStringLiteral(":forced") : name);
    deafenedAtSound << deafened;
  }
  void silence() override { ++silences; }
  void startRinging() override { ringing = true; }
  void stopRinging() override { ringing = false; }

  struct Notified {
    NotifyRequest request;
    OpenAction onOpen;
    ActionHandler onAction;
  };
  // Every toast asked for, with its callbacks, in order.
  std::vector<Notified> notified;
  int trayConfigurations = 0;
  std::function<void()> raiser;

  bool failInit = false;
  int inits = 0;
  int privateCacheClears = 0;
  int disposals = 0;
  // Event sounds in the order asked ("name", or "name:forced").
  QStringList sounds;
  // Whether the alerts were deafened as each sound was asked for.
  QList<bool> deafenedAtSound;
  int silences = 0;
  bool ringing = false;
  QList<QPair<int, QString>> badges;
  QList<Json> badgeChannels;
  Translator translator;
};

}  // namespace kivora::test
