#include "runner/engine_window_manager.h"

#include <QTimer>

#include "runner/engine_window.h"

namespace kivora {

void EngineWindowManager::show() { window_.show(); }

void EngineWindowManager::hide() { window_.hide(); }

void EngineWindowManager::focus() {
  window_.raise();
  // Activation waits for the display server to answer (X11 asks it for a
  // timestamp first), and right after the first frame it is busy drawing
  // that frame; on the next turn the start goes on meanwhile.
  QTimer::singleShot(0, &window_, [window = &window_] { window->bringToFront(); });
}

void EngineWindowManager::restore() {
  if (window_.isMinimized() || window_.isMaximized()) window_.showNormal();
}

bool EngineWindowManager::isVisible() const { return window_.isVisible(); }

bool EngineWindowManager::isMinimized() const { return window_.isMinimized(); }

void EngineWindowManager::close() { window_.close(); }

void EngineWindowManager::destroy() { window_.destroyWindow(); }

}  // namespace kivora
