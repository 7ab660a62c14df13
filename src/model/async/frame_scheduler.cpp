#include "model/async/frame_scheduler.h"

namespace kivora {

FrameScheduler::~FrameScheduler() { clear(); }

int FrameScheduler::add(std::function<void()> callback) {
  slots_.push_back({std::move(callback), false});
  return static_cast<int>(slots_.size()) - 1;
}

void FrameScheduler::request(int slot) {
  if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
  slots_[slot].requested = true;
  if (!timer_)
    timer_ = clock_.singleShot(0, [this] {
      timer_ = 0;
      flush();
    });
}

bool FrameScheduler::requested(int slot) const {
  return slot >= 0 && slot < static_cast<int>(slots_.size()) && slots_[slot].requested;
}

void FrameScheduler::flush() {
  if (timer_) {
    clock_.cancel(timer_);
    timer_ = 0;
  }
  // A callback may request any slot again: that lands in the next frame,
  // except for slots later in this pass, which run now.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].requested) continue;
    slots_[i].requested = false;
    slots_[i].callback();
  }
}

void FrameScheduler::clear() {
  if (timer_) clock_.cancel(timer_);
  timer_ = 0;
  for (auto& s : slots_) s.requested = false;
}

}  // namespace kivora
