#include "state/community/community_area.h"

#include "state/kivora_state.h"

namespace kivora {

CommunityArea::CommunityArea(KivoraState& root) : StateArea(root) {}

void CommunityArea::forgetAccount() {}

void CommunityArea::dispose() {}

}  // namespace kivora
