#pragma once
#include "state/root.h"
#include "ui/chat/chat_rules.h"
