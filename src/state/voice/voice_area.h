#pragma once
// Voice: voice states, calls, media chains, live, sounds and games.
#include "state/state_area.h"

namespace kivora {

class VoiceArea final : public StateArea {
  Q_OBJECT
 public:
  explicit VoiceArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;
};

}  // namespace kivora
