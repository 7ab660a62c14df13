#pragma once
// The slim bar at the top of a wide window, above the pages that have no
// shell of their own (sign-in, restricted account).
#include <QWidget>

#include "ui/design/kivora_tokens.h"
#include "ui/shell/shell_metrics.h"

namespace kivora {

class WindowBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = kShellMetrics.barHeight;
  // The window width from which the bar shows (logical pixels).
  static constexpr int kMinWindowWidth = kWindowMetrics.desktopFrom;

  explicit WindowBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kivora
