#pragma once
// A feature header that reaches for the whole state instead of its areas.
#include "state/kivora_state.h"
