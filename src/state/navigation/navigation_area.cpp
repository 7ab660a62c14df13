#include "state/navigation/navigation_area.h"

#include "state/kivora_state.h"

namespace kivora {

NavigationArea::NavigationArea(KivoraState& root) : StateArea(root) {}

void NavigationArea::forgetAccount() {}

void NavigationArea::dispose() {}

}  // namespace kivora
