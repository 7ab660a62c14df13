#pragma once
// What the profile screens read and call, made from the state's root: the
// profile page and its editor, showProfile, the status editor and picker,
// opening a conversation with a person.
#include "ui/people/open_dm.h"
#include "ui/people/profile_page.h"
#include "ui/people/status_editor.h"

namespace kivora {

class KivoraState;

ProfilePageDeps profilePageDeps(KivoraState& state);
StatusDeps statusDeps(KivoraState& state);
OpenDmDeps openDmDeps(KivoraState& state);
// openDm over the root, for the deps of other screens.
QCoro::Task<void> openDmWith(QPointer<KivoraState> root, User person);

}  // namespace kivora
