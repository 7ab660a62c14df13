#pragma once
// The signed-in account: user, tokens, sign-in and its forms, refresh, bootstrap, guardian, standing and the client version.
#include "state/state_area.h"

namespace kivora {

class SessionArea final : public StateArea {
  Q_OBJECT
 public:
  explicit SessionArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;
};

}  // namespace kivora
