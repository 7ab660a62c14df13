#include "platform/fake/fake_window_manager.h"

namespace kivora {

// The host's rule: the window leaves the screen at once; with close
// prevention the application decides, without it the window is destroyed.
void FakeWindowManager::close() {
  record("close");
  visible_ = false;
  if (preventClose_) {
    emit closeRequested();
  } else {
    destroy();
  }
}

}  // namespace kivora
