#pragma once
// A record that reaches up into a screen: the check must refuse it.
#include "ui/shell/frame.h"
