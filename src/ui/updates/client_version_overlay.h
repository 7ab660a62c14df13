#pragma once
// Wraps the window's content. While the service refuses this version the
// content stays in place but takes no pointer or keyboard input and is
// withdrawn from assistive technology, and the unsupported gate covers it.
// Every return of the application to the foreground asks the service again.
#include <QPointer>
#include <QWidget>

#include "ui/updates/client_update_deps.h"

namespace kivora {

class ClientUnsupportedGate;

class ClientVersionOverlay : public QWidget {
  Q_OBJECT
 public:
  ClientVersionOverlay(ClientUpdateDeps deps, QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  bool blocked() const { return blocked_; }
  ClientUnsupportedGate* gate() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void refresh();
  void applicationStateChanged(Qt::ApplicationState state);

  ClientUpdateDeps deps_;
  QPointer<QWidget> child_;
  QPointer<ClientUnsupportedGate> gate_;
  bool blocked_ = false;
  bool built_ = false;
};

}  // namespace kivora
