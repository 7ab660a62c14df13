/*
 * Gathers the state's areas, texts, clock and preferences into the one struct the learning views
 * take, mostly as pointers that the state must outlive.
 */
#include "ui/shell/learning_screen_deps.h"

#include <QPointer>

#include "state/kivora_state.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

LearningDeps learningDeps(KivoraState& state) {
  LearningDeps deps;
  deps.session = &state.session();
  deps.navigation = &state.navigation();
  deps.voice = &state.voice();
  deps.desktop = &state.desktop();
  deps.texts = screenTexts(state);
  QPointer<KivoraState> root(&state);
  deps.follow = [root](QObject* receiver, std::function<void()> changed) {
    // The receiver is the connection's context object, so the connection ends with it and the view
    // need not disconnect.
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  deps.clock = &state.clock();
  deps.preferences = state.preferences();
  deps.site = WikiSite::current();
  return deps;
}

}  // namespace kivora
