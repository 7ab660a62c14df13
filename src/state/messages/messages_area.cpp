#include "state/messages/messages_area.h"

#include "state/kivora_state.h"

namespace kivora {

MessagesArea::MessagesArea(KivoraState& root) : StateArea(root) {}

void MessagesArea::forgetAccount() {}

void MessagesArea::dispose() {}

}  // namespace kivora
