#pragma once
#include "data/api.h"
