#include "ui/footer/footer_deps.h"

#include <QPointer>

#include "state/kivora_state.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

FooterDeps footerDeps(KivoraState& state, ShellNeighbours& neighbours) {
  QPointer<KivoraState> root(&state);
  return FooterDeps{
      state.session(), state.desktop(), state.voice(), state.navigation(), screenTexts(state), neighbours, [root] {
        if (root) root->changed();
      }};
}

}  // namespace kivora
