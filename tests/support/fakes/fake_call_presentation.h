#pragma once
// The call presentation of the tests: compact when the test says; counts the
// restores asked of it and records every overlay sent.
#include <vector>

#include "model/json.h"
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
  QCoro::Task<void> overlay(std::vector<Json> people, bool visible) override {
    overlays.push_back({std::move(people), visible});
    co_return;
  }
  void dispose() override {}

  struct Overlay {
    std::vector<Json> people;
    bool visible = false;
  };
  bool compactWindow = false;
  int restores = 0;
  std::vector<Overlay> overlays;
};

}  // namespace kivora::test
