#pragma once
// The orderly end of the client. Closing to the tray only hides the window;
// the full shutdown tells the runner first, gives the media release a short
// moment, disposes the state and gives back the hot keys, and destroys the
// window in every case, so a slow or failing step never keeps the process
// alive.
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"

namespace kivora {

class DesktopShutdown {
 public:
  static constexpr qint64 kStepOneLimitMs = 150;
  static constexpr qint64 kStepsTwoAndThreeLimitMs = 500;

  using Step = std::function<QCoro::Task<void>()>;
  struct Callbacks {
    Step hide;
    Step begin;
    Step stepOne;
    Step stepTwo;
    Step stepThree;
    std::function<void()> destroy;
  };

  DesktopShutdown(Callbacks callbacks, Clock& clock) : callbacks_(std::move(callbacks)), clock_(clock) {}

  // Nothing once closing. toTray: only the hide step.
  QCoro::Task<void> close(bool toTray);
  bool closing() const { return closing_; }

 private:
  Callbacks callbacks_;
  Clock& clock_;
  bool closing_ = false;
};

}  // namespace kivora
