#pragma once
// Production wiring: picks this platform's parts and builds the state on
// them. Tests build their states from fakes instead.
#include <memory>

#include "engine/method_channel.h"

namespace kivora {

class KivoraState;
class WindowManager;

// `desktopChannel` is the application's end of the runner's desktop channel;
// `window` is the host window the state is shown in (not owned).
std::unique_ptr<KivoraState> composeProductionState(MethodChannel desktopChannel, WindowManager* window = nullptr);

}  // namespace kivora
