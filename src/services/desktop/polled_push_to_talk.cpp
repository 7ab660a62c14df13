#include "services/desktop/polled_push_to_talk.h"

namespace kivora {

PolledPushToTalk::PolledPushToTalk(Clock& clock, std::unique_ptr<KeyStateSource> keys) : keys_(std::move(keys)) {
  timer_.setClock(clock);
}

void PolledPushToTalk::start(int virtualKey, std::function<void(bool)> onChanged) {
  stop();
  key_ = virtualKey;
  onChanged_ = std::move(onChanged);
  timer_.startPeriodic(kPollMs, [this] { poll(); });
}

void PolledPushToTalk::stop() {
  timer_.cancel();
  pressed_ = false;
  onChanged_ = nullptr;
}

void PolledPushToTalk::poll() {
  if (!keys_) return;
  const bool down = keys_->isDown(key_);
  if (down == pressed_) return;
  pressed_ = down;
  // The handler may stop or restart the watch: it gets its own copy.
  const std::function<void(bool)> report = onChanged_;
  if (report) report(down);
}

}  // namespace kivora
