#include "state/desktop/desktop_area.h"

#include "state/kivora_state.h"

namespace kivora {

DesktopArea::DesktopArea(KivoraState& root) : StateArea(root) {}

void DesktopArea::forgetAccount() {}

void DesktopArea::dispose() {}

}  // namespace kivora
