#pragma once
// The inputs of the server directory, the server preview, the invite views
// and the social invitations page, made from the one state.
#include "ui/discovery/discovery_deps.h"

namespace kivora {

class KivoraState;

DiscoveryDeps discoveryDeps(KivoraState& state);

}  // namespace kivora
