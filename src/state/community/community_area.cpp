#include "state/community/community_area.h"

#include "state/kivora_state.h"

namespace kivora {

CommunityArea::CommunityArea(KivoraState& root) : StateArea(root) {}

void CommunityArea::forgetAccount() {}

void CommunityArea::dispose() {}

// The guild rail comes with the rail's own loading; until then nothing loads.
QCoro::Task<void> CommunityArea::loadGuildRail() { co_return; }

}  // namespace kivora
