// The design system's context over the state may read the root.
#include "state/kivora_state.h"
