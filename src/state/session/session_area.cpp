#include "state/session/session_area.h"

#include "state/kivora_state.h"

namespace kivora {

SessionArea::SessionArea(KivoraState& root) : StateArea(root) {}

void SessionArea::forgetAccount() {}

void SessionArea::dispose() {}

}  // namespace kivora
