#pragma once
// Test double of the system-wide hot keys: records what was registered, can
// refuse chosen combinations and presses keys on request.
#include <QList>

#include "platform/hot_key_registrar.h"

namespace kivora {

class FakeHotKeyRegistrar final : public HotKeyRegistrar {
  Q_OBJECT
 public:
  struct Registration {
    QString identifier;
    HotKey keys;
    std::function<void()> onKeyDown;
  };

  using HotKeyRegistrar::HotKeyRegistrar;

  bool supported() const override { return true; }
  QCoro::Task<bool> registerHotKey(QString identifier, HotKey keys, std::function<void()> onKeyDown) override {
    events.push_back(QStringLiteral("register"));
    if (refused.contains(keys)) co_return false;
    registrations.push_back({std::move(identifier), keys, std::move(onKeyDown)});
    co_return true;
  }
  QCoro::Task<void> unregisterAll() override {
    events.push_back(QStringLiteral("unregisterAll"));
    registrations.clear();
    co_return;
  }

  // Runs the key-down callback of `keys`; false when nothing holds them.
  bool press(HotKey keys) const {
    for (const Registration& r : registrations)
      if (r.keys == keys) {
        r.onKeyDown();
        return true;
      }
    return false;
  }

  QList<HotKey> refused;
  QList<Registration> registrations;
  // "register" and "unregisterAll" in call order.
  QStringList events;
};

}  // namespace kivora
