#include "ui/shell/screen_deps.h"

#include <QPointer>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// The root's global change. Only what is the whole state's follows it: the
// start-up stages.
Follow followRoot(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return [root](QObject* receiver, std::function<void()> changed) {
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
}

// A coroutine of its own, not a capturing lambda: the guard is in its frame.
QCoro::Task<void> logoutOf(QPointer<KivoraState> root) {
  if (!root) co_return;
  QCoro::Task<void> leaving = root->logout();
  co_await std::move(leaving);
}

}  // namespace

ScreenTexts screenTexts(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  ScreenTexts texts;
  texts.t = [root](const QString& key) { return root ? root->t(key) : key; };
  texts.language = [root] { return root ? root->language() : QString(); };
  texts.follow = [root](QObject* receiver, std::function<void()> changed) {
    if (!root) return;
    // The root tells of a new language only through its global change; a
    // screen hears of it once per step of the language's revision.
    QObject::connect(root.data(), &KivoraState::notified, receiver,
                     [root, seen = root->languageRevision(), changed = std::move(changed)]() mutable {
                       if (!root || root->languageRevision() == seen) return;
                       seen = root->languageRevision();
                       changed();
                     });
  };
  return texts;
}

BreakReminderDeps breakReminderDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return BreakReminderDeps{state.desktop(), screenTexts(state), [root] {
                             if (root) root->changed();
                           }};
}

LearningStartupDeps learningStartupDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return LearningStartupDeps{screenTexts(state), [root] { return root ? root->loadingStage() : QString(); },
                             followRoot(state)};
}

RestrictedAccountDeps restrictedAccountDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return RestrictedAccountDeps{screenTexts(state), [root] { return logoutOf(root); }};
}

MainFrameDeps mainFrameDeps(KivoraState& state) {
  return MainFrameDeps{state.navigation(), state.community(), state.session(), screenTexts(state)};
}

QuickSwitchDeps quickSwitchDeps(KivoraState& state) {
  return QuickSwitchDeps{state.community(), state.navigation(), screenTexts(state)};
}

}  // namespace kivora
