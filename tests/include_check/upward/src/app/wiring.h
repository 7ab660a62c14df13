#pragma once
// Program code that reaches for a test double: the check must refuse it.
#include "platform/fake/fake_vault.h"
