#pragma once
#include <QMainWindow>

namespace kivora {

// The program's one top-level window. Until the real root view arrives it
// shows a plain placeholder.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // 1440 x 900, centred in the available area of the primary screen.
  void placeDefault();
};

}  // namespace kivora
