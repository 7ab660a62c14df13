#pragma once
// The live publisher of the tests: counts how often it was asked to keep
// call audio out of the broadcast, and whether a call or voice channel ran
// each time.
#include <functional>
#include <vector>

#include "services/live/live_publisher_interface.h"

namespace kivora::test {

class FakeLivePublisher final : public LivePublisher {
 public:
  explicit FakeLivePublisher(std::function<bool()> inCall) : inCallOrVoice(std::move(inCall)) {}
  QCoro::Task<void> shutdown() override {
    ++shutdowns;
    co_return;
  }
  QCoro::Task<void> disconnect() override { co_return; }
  void protectCallAudio() override { protections.push_back(inCallOrVoice()); }
  void dispose() override { ++disposals; }

  std::function<bool()> inCallOrVoice;
  std::vector<bool> protections;
  int shutdowns = 0;
  int disposals = 0;
};

}  // namespace kivora::test
