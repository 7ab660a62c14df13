#pragma once
// The shell's sidebar column while the page is "explore": the title and
// two entries, the server directory (always the selected one) and the
// missions.
#include <QWidget>

#include "ui/discovery/discovery_deps.h"

namespace kivora {

class KivoraTile;

class DesktopDiscoverySidebar : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopDiscoverySidebar(DiscoveryDeps deps, QWidget* parent = nullptr);
  KivoraTile* serversEntry() const { return servers_; }
  KivoraTile* missionsEntry() const { return missions_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  KivoraTile* servers_;
  KivoraTile* missions_;
};

}  // namespace kivora
