#pragma once
// Messages: the store and its cache, history paging, context windows, sending, message actions and read state.
#include "state/state_area.h"

namespace kivora {

class MessagesArea final : public StateArea {
  Q_OBJECT
 public:
  explicit MessagesArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;
};

}  // namespace kivora
