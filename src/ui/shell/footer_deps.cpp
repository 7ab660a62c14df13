/*
 * Builds the footer's inputs from the state: the areas it reads, and callbacks for logging out,
 * wrapping learning targets and opening the full profile. The callbacks hold a guarded pointer and
 * do nothing, or pass their input through, once the state is gone.
 */
#include "ui/footer/footer_deps.h"

#include <QPointer>

#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "ui/learning/learning_target.h"
#include "ui/shell/learning_screen_deps.h"
#include "state/session/session_area.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// A coroutine of its own: the root may be gone when it runs.
QCoro::Task<void> footerLogout(QPointer<KivoraState> root) {
  if (!root) co_return;
  QCoro::Task<void> leaving = root->logout();
  co_await std::move(leaving);
}

}  // namespace

FooterDeps footerDeps(KivoraState& state, ShellNeighbours& neighbours) {
  QPointer<KivoraState> root(&state);
  FooterDeps deps{
      state.session(), state.desktop(), state.voice(), state.navigation(), screenTexts(state), neighbours, [root] {
        if (root) root->changed();
      }};
  deps.logout = [root] { return footerLogout(root); };
  deps.learningTarget = [root](QString target, QWidget* control) -> QWidget* {
    // Returns the bare control when it cannot be wrapped, so the caller still has a widget to
    // place.
    return root ? new LearningTarget(learningDeps(*root), std::move(target), control) : control;
  };
  deps.showFullProfile = [root](QWidget* context, QString tab) {
    // The user is checked because it is dereferenced below. The profile is tied to the window
    // instead of the control that was clicked.
    if (!root || !context || !root->session().user()) return;
    detach(showFullUserProfile(QPointer<QWidget>(context->window()), profileCardDeps(*root), *root->session().user(),
                               std::nullopt, std::move(tab)),
           "full profile");
  };
  return deps;
}

}  // namespace kivora
