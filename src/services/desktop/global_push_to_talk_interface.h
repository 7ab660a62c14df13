#pragma once
// The system-wide push-to-talk key watcher: one key, polled, never hooked.
#include <functional>

namespace kivora {

class GlobalPushToTalk {
 public:
  virtual ~GlobalPushToTalk() = default;
  // Watches one virtual key (virtualKeyFor) and reports each change of its
  // pressed state; a new call replaces the previous watch.
  virtual void start(int /*virtualKey*/, std::function<void(bool pressed)> /*onChanged*/) {}
  // Cancels the key poll and resets the pressed state; reports nothing.
  virtual void stop() = 0;
};

class StandbyPushToTalk final : public GlobalPushToTalk {
 public:
  void stop() override {}
};

}  // namespace kivora
