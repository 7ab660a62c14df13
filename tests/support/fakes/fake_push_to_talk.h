#pragma once
// The push-to-talk watcher of the tests: records what it was told to watch
// and stops, and lets the test press and release the watched key.
#include <functional>
#include <vector>

#include "services/desktop/global_push_to_talk_interface.h"

namespace kivora::test {

class FakePushToTalk final : public GlobalPushToTalk {
 public:
  void start(int virtualKey, std::function<void(bool)> onChanged) override {
    stop();
    keys.push_back(virtualKey);
    handler = std::move(onChanged);
    watching = true;
  }
  void stop() override {
    ++stops;
    watching = false;
    pressed = false;
    handler = nullptr;
  }
  // The key went down or up; nothing is reported while nothing watches.
  void press(bool down) {
    if (!watching || down == pressed) return;
    pressed = down;
    handler(down);
  }

  bool watching = false;
  bool pressed = false;
  std::vector<int> keys;
  int stops = 0;
  std::function<void(bool)> handler;
};

}  // namespace kivora::test
