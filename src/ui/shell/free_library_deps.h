#pragma once
// The free asset library's deps, made from the state's root.
#include "ui/learning/free_library_page.h"

namespace kivora {

class KivoraState;

FreeLibraryDeps freeLibraryDeps(KivoraState& state);

}  // namespace kivora
