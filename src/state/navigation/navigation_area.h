#pragma once
// Where the user is: the open guild, channel and page (held by id and looked up on read), back and forward history, open() and the deep links.
#include "state/state_area.h"

namespace kivora {

class NavigationArea final : public StateArea {
  Q_OBJECT
 public:
  explicit NavigationArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;
};

}  // namespace kivora
