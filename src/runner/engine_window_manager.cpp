#include "runner/engine_window_manager.h"

#include "runner/engine_window.h"

namespace kivora {

void EngineWindowManager::show() { window_.show(); }

void EngineWindowManager::hide() { window_.hide(); }

void EngineWindowManager::focus() {
  window_.raise();
  window_.activateWindow();
}

void EngineWindowManager::restore() {
  if (window_.isMinimized() || window_.isMaximized()) window_.showNormal();
}

bool EngineWindowManager::isVisible() const { return window_.isVisible(); }

bool EngineWindowManager::isMinimized() const { return window_.isMinimized(); }

void EngineWindowManager::close() { window_.close(); }

void EngineWindowManager::destroy() { window_.destroyWindow(); }

}  // namespace kivora
