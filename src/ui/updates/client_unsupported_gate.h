#pragma once
// The full-window page of a client the service no longer accepts: the
// mascot, why, the running and minimum versions, and the update panel. It
// keeps the keyboard: the back action and Escape do nothing, and Tab goes
// round its own controls only.
#include <QWidget>

#include "ui/updates/client_update_deps.h"

class QLabel;

namespace kivora {

class KLiveText;
class UpdateProgressPanel;

class ClientUnsupportedGate : public QWidget {
  Q_OBJECT
 public:
  explicit ClientUnsupportedGate(ClientUpdateDeps deps, QWidget* parent = nullptr);

  UpdateProgressPanel* panel() const { return panel_; }
  QString titleText() const;
  QString reasonText() const;
  QString versionText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* e) override;

 private:
  void refresh();

  ClientUpdateDeps deps_;
  KLiveText* title_;
  QLabel* reason_;
  QLabel* version_;
  UpdateProgressPanel* panel_;
};

}  // namespace kivora
