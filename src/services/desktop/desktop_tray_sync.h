#pragma once
// Keeps the runner's tray icon (its menu texts, tip and call state) in step
// with the application. The state hands it every state it computes, often
// many times a second and mostly unchanged; only a state that differs from
// the last one sent goes out, one send at a time, and always the newest.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"

namespace kivora {

class DesktopTraySync {
 public:
  using Sender = std::function<QCoro::Task<void>(Json state)>;

  // The sends start on `clock`'s next turn of the event loop.
  explicit DesktopTraySync(Sender sender, Clock& clock = Clock::system());
  ~DesktopTraySync();
  DesktopTraySync(const DesktopTraySync&) = delete;
  DesktopTraySync& operator=(const DesktopTraySync&) = delete;

  // Takes `state` as the wanted one and completes when the run that carries
  // it ends. When no run is under way and `state` differs from the last one
  // sent, starts one on the next turn of the event loop (never inside this
  // call, which the state makes from its own change notification); the run
  // sends until the last state sent is the wanted one. While a run waits or
  // sends, this call joins it: the run picks the newest state up. A failing
  // send ends the run and fails every call that joined it (the state is sent
  // again with the next update). Nothing after close().
  QCoro::Task<void> update(Json state);
  // Stops every further send and forgets the wanted state.
  void close();
  bool closed() const;

 private:
  struct Core {
    Sender sender;
    Clock* clock = nullptr;
    bool closed = false;
    // The running send, which every update made meanwhile awaits.
    SharedTask<void> run;
    std::optional<std::string> wantedText;
    Json wanted;
    std::optional<std::string> sentText;
  };
  static QCoro::Task<void> sendUntilCurrent(std::shared_ptr<Core> core);

  // Shared with a running send, which may outlive this object.
  std::shared_ptr<Core> core_;
};

}  // namespace kivora
