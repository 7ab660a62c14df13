#pragma once
// The desktop presentation of a running call: the compact always-on-top
// window and the runner's call overlay.
#include <QObject>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class CallPresentation : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~CallPresentation() override = default;

  // The compact call window is shown.
  virtual bool compact() const = 0;
  // Back to the normal window.
  virtual QCoro::Task<void> restore() = 0;
  // Shrinks the main window to the small always-on-top call window.
  virtual QCoro::Task<void> enter() { co_return; }
  // The runner's call overlay: at most six people {"name", "speaking",
  // "muted"}; nothing is sent when it repeats what is shown.
  virtual QCoro::Task<void> overlay(std::vector<Json> /*people*/, bool /*visible*/) { co_return; }
  // Hides the runner's overlay; the presentation is not used again.
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

class StandbyCallPresentation final : public CallPresentation {
 public:
  using CallPresentation::CallPresentation;
  bool compact() const override { return false; }
  QCoro::Task<void> restore() override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
