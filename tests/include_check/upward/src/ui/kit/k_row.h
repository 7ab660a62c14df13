#pragma once
// A control that reaches the state through a screen's header.
#include "ui/shell/frame.h"
