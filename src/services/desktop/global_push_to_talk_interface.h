#pragma once
// The system-wide push-to-talk key watcher.
#include <QString>
#include <functional>

namespace kivora {

class GlobalPushToTalk {
 public:
  virtual ~GlobalPushToTalk() = default;
  // Watches the one key (a name `virtualKeyFor` knows) and reports each
  // change of its pressed state; a new call replaces the previous watch.
  virtual void start(QString /*key*/, std::function<void(bool)> /*pressed*/) {}
  // Cancels the key poll and resets the pressed state.
  virtual void stop() = 0;
};

class StandbyPushToTalk final : public GlobalPushToTalk {
 public:
  void stop() override {}
};

}  // namespace kivora
