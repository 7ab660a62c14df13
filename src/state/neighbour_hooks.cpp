// The parts of other areas' operations that session changes rely on. Each
// area grows its own file around these as it is built.
#include "state/kivora_state.h"

namespace kivora {

void KivoraState::_applyNotificationCatalog() {}

}  // namespace kivora
