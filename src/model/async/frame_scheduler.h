#pragma once
// "At most once per frame": callers request named slots; all requested slots
// run once, in the order they were added, on the next turn of the event loop.
#include <functional>
#include <vector>
#include "model/async/clock.h"

namespace kivora {

class FrameScheduler {
 public:
  explicit FrameScheduler(Clock& clock) : clock_(clock) {}
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;
  ~FrameScheduler();

  // Adds a slot; the returned index is what request() takes.
  int add(std::function<void()> callback);
  // Marks a slot for the next frame. Requests within one frame coalesce.
  void request(int slot);
  bool pending() const { return timer_ != 0; }
  bool requested(int slot) const;
  // Runs the requested slots now (tests, and shutdown before disposal).
  void flush();
  // Drops every request without running it.
  void clear();

 private:
  struct Slot {
    std::function<void()> callback;
    bool requested = false;
  };
  Clock& clock_;
  std::vector<Slot> slots_;
  TimerId timer_ = 0;
};

}  // namespace kivora
