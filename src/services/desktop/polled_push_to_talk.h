#pragma once
// The push-to-talk watcher: the one watched key is polled every 20 ms on the
// clock, and each change of its state is reported. No hook is installed and
// the key's state is never written down anywhere.
#include <functional>
#include <memory>

#include "model/async/clock.h"
#include "platform/key_state_source.h"
#include "services/desktop/global_push_to_talk_interface.h"

namespace kivora {

class PolledPushToTalk final : public GlobalPushToTalk {
 public:
  static constexpr qint64 kPollMs = 20;

  PolledPushToTalk(Clock& clock, std::unique_ptr<KeyStateSource> keys);
  void start(int virtualKey, std::function<void(bool pressed)> onChanged) override;
  void stop() override;

  bool pressed() const { return pressed_; }
  bool watching() const { return timer_.active(); }

 private:
  void poll();

  std::unique_ptr<KeyStateSource> keys_;
  ScopedTimer timer_;
  int key_ = 0;
  bool pressed_ = false;
  std::function<void(bool)> onChanged_;
};

}  // namespace kivora
