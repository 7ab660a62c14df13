#pragma once
// What the friends screens read and call, made from the state's root.
#include "ui/friends/friends_deps.h"

namespace kivora {

class KivoraState;

FriendsDeps friendsDeps(KivoraState& state);

}  // namespace kivora
