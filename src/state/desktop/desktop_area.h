#pragma once
// This computer's side of the session: window focus and visibility, tray, badge, notifications, status and the settings sync.
#include "state/state_area.h"

namespace kivora {

class DesktopArea final : public StateArea {
  Q_OBJECT
 public:
  explicit DesktopArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;
};

}  // namespace kivora
