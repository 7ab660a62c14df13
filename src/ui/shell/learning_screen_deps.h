#pragma once
// The learning views' deps, made from the state's root.
#include "ui/learning/learning_deps.h"

namespace kivora {

class KivoraState;

LearningDeps learningDeps(KivoraState& state);

}  // namespace kivora
