#pragma once
// The home page's deps, made from the state's root.
#include "ui/home/home_page.h"

namespace kivora {

class KivoraState;

HomePageDeps homePageDeps(KivoraState& state);

}  // namespace kivora
