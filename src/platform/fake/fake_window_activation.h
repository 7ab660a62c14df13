#pragma once
// Test double of window activation: records each activation with the ids it
// was given, and raises and activates the window as Qt does.
#include <QList>
#include <QWidget>

#include "platform/window_activation.h"

namespace kivora {

class FakeWindowActivation final : public WindowActivation {
 public:
  void activate(QWidget& window, const QList<ActivationId>& ids) override {
    activations.push_back(ids);
    window.raise();
    window.activateWindow();
  }

  // One entry per activation, with the ids it carried.
  QList<QList<ActivationId>> activations;
};

}  // namespace kivora
