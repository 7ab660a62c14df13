#pragma once
// What the state's root keeps between a gateway event and the frame that
// publishes it: the fine-grained signals a frame may step, the frame asked
// for, and what that frame owes.
#include <QList>
#include <memory>
#include <optional>

#include "model/async/frame_scheduler.h"
#include "model/async/value_signal.h"

namespace kivora {

struct GatewayFrame {
  // Children of the root: screens may hold them past dispose.
  ValueSignal<int>* presence = nullptr;
  ValueSignal<int>* typing = nullptr;
  ValueSignal<int>* unread = nullptr;
  // The slot of the frame asked for; none while no frame is due.
  std::optional<qint64> callback = std::nullopt;
  // Made on the first event, on the state's clock.
  std::unique_ptr<FrameScheduler> scheduler = nullptr;
  int slot = -1;
  QList<ValueSignal<int>*> pendingSignals = {};
  bool pendingNotify = false;
};

}  // namespace kivora
