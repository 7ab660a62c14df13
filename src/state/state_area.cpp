/*
 * Counts an area's changes in its own revision signal and passes them on to the root's listeners.
 */
#include "state/state_area.h"

#include "state/kivora_state.h"

namespace kivora {

StateArea::StateArea(KivoraState& root) : QObject(&root), root_(root), revision_(new ValueSignal<int>(0, this)) {}

StateArea::~StateArea() = default;

void StateArea::publish() {
  revision_->step();
  root_.notifyListeners();
}

}  // namespace kivora
