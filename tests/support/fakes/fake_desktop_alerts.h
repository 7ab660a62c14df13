#pragma once
// The desktop alerts of the tests: records what the state asked of them and
// can refuse to start.
#include <QList>
#include <QPair>
#include <QStringList>
#include <stdexcept>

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
  void sound(QString name, bool force) override { sounds << (force ? name + QStringLiteral(":forced") : name); }
  void silence() override { ++silences; }
  void startRinging() override { ringing = true; }
  void stopRinging() override { ringing = false; }

  bool failInit = false;
  int inits = 0;
  int privateCacheClears = 0;
  int disposals = 0;
  // Event sounds in the order asked ("name", or "name:forced").
  QStringList sounds;
  int silences = 0;
  bool ringing = false;
  QList<QPair<int, QString>> badges;
  QList<Json> badgeChannels;
  Translator translator;
};

}  // namespace kivora::test
