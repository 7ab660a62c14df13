#pragma once
// The call presentation of the tests: compact when the test says; counts the
// restores asked of it.
#include "services/voice/call_presentation_interface.h"

namespace kivora::test {

class FakeCallPresentation final : public CallPresentation {
 public:
  bool compact() const override { return compactWindow; }
  QCoro::Task<void> restore() override {
    ++restores;
    compactWindow = false;
    co_return;
  }
  void dispose() override {}

  bool compactWindow = false;
  int restores = 0;
};

}  // namespace kivora::test
