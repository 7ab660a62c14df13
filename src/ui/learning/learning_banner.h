#pragma once
// The learning banner lives beside the mission card it holds.
#include "ui/learning/learning_mission_card.h"
