#pragma once
// The band under the window bar while an update is offered or under way:
// the progress panel on the primary container colour. Hidden for a current
// client, a dismissed offer, and while the unsupported gate covers the window.
#include <QColor>
#include <QWidget>

#include "ui/updates/client_update_deps.h"

namespace kivora {

class ClockAnimation;
class UpdateProgressPanel;

class ClientUpdateStrip : public QWidget {
  Q_OBJECT
 public:
  explicit ClientUpdateStrip(ClientUpdateDeps deps, QWidget* parent = nullptr);

  UpdateProgressPanel* panel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 public:
  // Shows the strip while the client is outdated or an update runs, hides it
  // otherwise; the shell calls it again whenever it lays its window out.
  void refresh();

 private:
  // A switch of brightness moves the band's colour over 200 ms.
  void followTheme();

  ClientUpdateDeps deps_;
  UpdateProgressPanel* panel_;
  ClockAnimation* colour_;
  QColor from_;
  QColor to_;
};

}  // namespace kivora
