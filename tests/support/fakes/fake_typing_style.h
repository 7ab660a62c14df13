#pragma once
// The typing-style controller of the tests: counts its invalidations and its
// disposal into counters that outlive it (the state drops controllers).
#include "services/typing/typing_style_controller_interface.h"

namespace kivora::test {

class FakeTypingStyle final : public TypingStyleController {
 public:
  FakeTypingStyle(int* invalidations, int* disposals) : invalidations_(invalidations), disposals_(disposals) {}
  void invalidar() override { ++*invalidations_; }
  void dispose() override { ++*disposals_; }

 private:
  int* invalidations_;
  int* disposals_;
};

}  // namespace kivora::test
