#pragma once
#include "state/root.h"
