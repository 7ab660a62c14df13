/*
 * Fills the dependency structs of the profile screens from the root state. The areas are passed
 * straight from the root, while the callbacks hold a QPointer to it and check it when called,
 * because they may run after the root is gone. Work that outlasts a call runs in coroutines that
 * take their arguments by value.
 */
#include "ui/shell/profile_deps.h"

#include <QPointer>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/footer/status_menu.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QCoro::Task<void> logoutFrom(QPointer<KivoraState> root) {
  if (!root) co_return;
  QCoro::Task<void> leaving = root->logout();
  co_await std::move(leaving);
}

}  // namespace

OpenDmDeps openDmDeps(KivoraState& state) {
  return OpenDmDeps{state.session(), state.community(), state.navigation(), state.api(), screenTexts(state)};
}

// The root is tested once, before the dependencies are read from it; after that only the inner
// task is awaited.
QCoro::Task<void> openDmWith(QPointer<KivoraState> root, User person) {
  if (!root) co_return;
  QCoro::Task<void> opening = openDm(openDmDeps(*root), std::move(person));
  co_await std::move(opening);
}

StatusDeps statusDeps(KivoraState& state) {
  StatusDeps deps{state.session(), state.desktop(), screenTexts(state)};
  QPointer<KivoraState> root(&state);
  // The menu is built when asked for, from the root as it is then; a root that is gone yields
  // null.
  deps.desktopMenu = [root]() -> QWidget* { return root ? statusMenu(root->desktop(), screenTexts(*root)) : nullptr; };
  return deps;
}

ProfilePageDeps profilePageDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  ProfilePageDeps deps{state.session(),      state.community(),      state.desktop(), state.navigation(),
                       state.api(),          screenTexts(state),     userContextDeps(state),
                       statusDeps(state)};
  deps.changed = [root] {
    if (root) root->changed();
  };
  deps.presence = state.presenceSignal();
  // This lambda only returns a task. Were it a coroutine itself, its captures would live in the
  // lambda object and could vanish before the task resumed; logoutFrom keeps its own copy of the
  // pointer.
  deps.logout = [root]() -> QCoro::Task<void> { return logoutFrom(root); };
  deps.previewCard = [root](User user) -> QWidget* {
    if (!root) return nullptr;
    ProfileCardLayout layout;
    layout.preview = true;
    return new UserProfileCard(profileCardDeps(*root), std::move(user), std::nullopt, layout);
  };
  deps.popover = [root](QWidget* context, User user, QRectF anchor, std::optional<Json> member) {
    // The raw context is valid during this call, but the detached task may outlive it, so it is
    // handed on as a QPointer.
    if (!root || !context) return;
    detach(showUserPopover(QPointer<QWidget>(context), profileCardDeps(*root), std::move(user), anchor,
                           std::move(member)),
           "profile card");
  };
  deps.fullProfile = [root](QWidget* context, User user, std::optional<Json> member) {
    if (!root || !context) return;
    detach(showFullUserProfile(QPointer<QWidget>(context), profileCardDeps(*root), std::move(user), std::move(member)),
           "full profile");
  };
  return deps;
}

}  // namespace kivora
