#pragma once
// A feature page that reaches up into the shell that shows it.
#include "ui/shell/frame.h"
