#pragma once
// The slim bar at the top of a wide window, above the pages that have no
// shell of their own (sign-in, restricted account).
#include <QWidget>

namespace kivora {

class WindowBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32;
  // The window width from which the bar shows (logical pixels).
  static constexpr int kMinWindowWidth = 900;

  explicit WindowBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kivora
