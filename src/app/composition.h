#pragma once
// Production wiring: picks this platform's parts and builds the state on
// them. Tests build their states from fakes instead.
#include <memory>

namespace kivora {

class KivoraState;

std::unique_ptr<KivoraState> composeProductionState();

}  // namespace kivora
