/*
 * Gathers what the sidebar needs from the application state into one SidebarDeps. The areas are
 * handed over directly, so the state has to outlive the sidebar's use of them, while the callbacks
 * hold a QPointer and fall back to null, zero or no action once the state is gone.
 */
#include "ui/sidebar/sidebar_deps.h"

#include <QPointer>

#include "state/kivora_state.h"
#include "ui/learning/learning_invitation.h"
#include "ui/learning/learning_target.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

SidebarDeps sidebarDeps(KivoraState& state, ShellNeighbours& neighbours) {
  QPointer<KivoraState> root(&state);
  // The values are matched by position, so their order has to follow the fields of SidebarDeps.
  SidebarDeps deps{state.navigation(),
                     state.community(),
                     state.messages(),
                     state.desktop(),
                     state.voice(),
                     state.session(),
                     state.api(),
                     [root]() -> Preferences* { return root ? root->preferences() : nullptr; },
                     screenTexts(state),
                     neighbours,
                     state.unreadSignal(),
                     [root] {
                       if (root) root->changed();
                     },
                     [root]() -> qint64 { return root ? root->languageRevision() : 0; }};
  // Without the state the control comes back unwrapped, so the caller still has a widget to place.
  deps.learningTarget = [root](QString target, QWidget* control) -> QWidget* {
    return root ? new LearningTarget(learningDeps(*root), std::move(target), control) : control;
  };
  // Made without a parent, so the caller has to give it one.
  deps.learningInvitation = [root]() -> QWidget* {
    return root ? new LearningInvitation(learningDeps(*root), nullptr) : nullptr;
  };
  return deps;
}

}  // namespace kivora
