#pragma once
// The voice facade of the tests: connected when the test says, and every
// operation recorded as "operation" or "operation:argument", in call order.
#include <QStringList>
#include <vector>

#include "model/json.h"
#include "services/voice/adaptive_voice_interface.h"

namespace kivora::test {

class FakeVoice final : public AdaptiveVoice {
 public:
  bool connected() const override { return isConnected; }
  QCoro::Task<void> configure(Json) override { co_return; }
  QCoro::Task<void> deafen(bool on) override {
    calls << (on ? QStringLiteral("deafen:on") : QStringLiteral("deafen:off"));
    co_return;
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << (on ? QStringLiteral("microphone:on") : QStringLiteral("microphone:off"));
    co_return;
  }
  QCoro::Task<void> leave() override {
    calls << QStringLiteral("leave");
    co_return;
  }
  QCoro::Task<void> reconnect() override {
    calls << QStringLiteral("reconnect");
    co_return;
  }
  void dispose() override {}
  void presence(std::vector<Json> states) override { presences.push_back(std::move(states)); }
  QCoro::Task<void> signal(Json p) override {
    calls << QStringLiteral("signal:") + stringAt(p, "channel_id");
    co_return;
  }
  QCoro::Task<void> transport(Json p) override {
    calls << QStringLiteral("transport:") + stringAt(p, "channel_id");
    co_return;
  }
  QCoro::Task<void> peerTransferred(Json p) override {
    calls << QStringLiteral("peerTransferred:") + stringAt(p, "user_id");
    co_return;
  }

  bool isConnected = false;
  QStringList calls;
  std::vector<std::vector<Json>> presences;
};

}  // namespace kivora::test
