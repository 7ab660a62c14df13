#pragma once
#include "platform/reduced_motion_reader.h"

namespace kivora {

// Test double: the desktop answers when the test says so.
class FakeReducedMotionReader final : public ReducedMotionReader {
 public:
  void read(Answer answer) override {
    ++reads;
    answer_ = std::move(answer);
  }
  // The desktop's (first or changed) answer.
  void answer(std::optional<bool> reduced) {
    if (answer_) answer_(reduced);
  }

  int reads = 0;

 private:
  Answer answer_;
};

}  // namespace kivora
