#pragma once
// Serialised tray updates towards the runner ("configureTray"). The state
// creates it on first use; dispose closes it so no send follows.
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class DesktopTraySync {
 public:
  using Sender = std::function<QCoro::Task<void>(Json tray)>;
  explicit DesktopTraySync(Sender sender) : sender_(std::move(sender)) {}
  // Stops further sends and drops the wanted state.
  void close() {
    closed_ = true;
    sender_ = {};
  }
  bool closed() const { return closed_; }

 private:
  Sender sender_;
  bool closed_ = false;
};

}  // namespace kivora
