#pragma once
// The system-wide push-to-talk key watcher.
namespace kivora {

class GlobalPushToTalk {
 public:
  virtual ~GlobalPushToTalk() = default;
  // Cancels the key poll and resets the pressed state.
  virtual void stop() = 0;
};

class StandbyPushToTalk final : public GlobalPushToTalk {
 public:
  void stop() override {}
};

}  // namespace kivora
