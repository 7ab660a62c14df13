/*
 * Supplies the friends screens with the areas they read and with callbacks for profiles, new
 * groups and the user's own identity view. Profiles go through the ShellNeighbours found from the
 * calling widget, the rest through a guarded pointer to the state.
 */
#include "ui/shell/friends_screen_deps.h"

#include <QPointer>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/friends/new_group.h"
#include "ui/people/profile_identity.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell_neighbours.h"

namespace kivora {

FriendsDeps friendsDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  FriendsDeps deps{state.session(), state.community(), state.navigation(), state.api(), screenTexts(state),
                   userContextDeps(state)};
  deps.presence = state.presenceSignal();
  deps.showProfile = [](QWidget* context, User user, QRectF anchor) {
    ShellNeighbours* neighbours = ShellNeighbours::of(context);
    if (!neighbours) return;
    std::optional<QRectF> at;
    // A null rectangle, one with zero width and height, means no anchor: QRectF(10, 20, 0, 0) is
    // passed on as nullopt.
    if (!anchor.isNull()) at = anchor;
    neighbours->showProfile(context, std::move(user), at);
  };
  deps.newGroup = [root](QWidget* context) {
    if (!root || !context) return;
    // The deps are made afresh for each group from the state as it is then.
    detach(kivora::newGroup(friendsDeps(*root), context), "new group");
  };
  deps.identity = [root](QWidget* parent) -> QWidget* {
    if (!root || !root->session().user()) return nullptr;
    return new ProfileIdentity(screenTexts(*root), *root->session().user(), parent);
  };
  return deps;
}

}  // namespace kivora
