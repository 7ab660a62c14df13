#pragma once
// The missions page's deps, made from the state's root.
#include "ui/learning/missions_page.h"

namespace kivora {

class KivoraState;

// The checklist of the signed-in account now, each mission with the action
// that takes the user where it is done.
QList<MissionTask> missionTasksOf(KivoraState& state);
MissionsDeps missionsDeps(KivoraState& state);

}  // namespace kivora
