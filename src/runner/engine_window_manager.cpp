#include "runner/engine_window_manager.h"

#include <QTimer>
#include <QWindow>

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

QRect EngineWindowManager::bounds() const { return window_.frameGeometry(); }

void EngineWindowManager::setBounds(const QRect& bounds) {
  // The frame's place, the content's size: the window manager adds the frame.
  const QRect outer = window_.frameGeometry();
  const QRect inner = window_.geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  window_.setGeometry(bounds.marginsRemoved(frame));
}

void EngineWindowManager::setSize(const QSize& size) { window_.resize(size); }

void EngineWindowManager::setMinimumSize(const QSize& size) { window_.setMinimumSize(size); }

bool EngineWindowManager::isMaximized() const { return window_.isMaximized(); }

void EngineWindowManager::maximize() { window_.showMaximized(); }

void EngineWindowManager::unmaximize() {
  if (window_.isMaximized()) window_.showNormal();
}

bool EngineWindowManager::isAlwaysOnTop() const { return window_.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void EngineWindowManager::setAlwaysOnTop(bool onTop) {
  if (isAlwaysOnTop() == onTop) return;
  const bool shown = window_.isVisible();
  window_.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a flag re-creates the native window hidden.
  if (shown) window_.show();
}

void EngineWindowManager::close() { window_.close(); }

void EngineWindowManager::destroy() { window_.destroyWindow(); }

void EngineWindowManager::minimize() { window_.showMinimized(); }

void EngineWindowManager::startSystemMove() {
  if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
}

void EngineWindowManager::startSystemResize(Qt::Edges edges) {
  if (QWindow* handle = window_.windowHandle()) handle->startSystemResize(edges);
}

void EngineWindowManager::setFrameless(bool frameless) {
  if (this->frameless() == frameless) return;
  // Changing the flags recreates the native window: the geometry and the
  // visibility are kept by hand.
  const QRect geometry = window_.geometry();
  const bool shown = window_.isVisible();
  window_.setWindowFlag(Qt::FramelessWindowHint, frameless);
  window_.setGeometry(geometry);
  if (shown) window_.show();
}

bool EngineWindowManager::frameless() const { return window_.windowFlags().testFlag(Qt::FramelessWindowHint); }

// Leaving full screen goes back to the state before it (maximised or not):
// Qt keeps that state beside the full-screen flag.
void EngineWindowManager::setFullScreen(bool on) {
  if (isFullScreen() == on) return;
  window_.setWindowState(window_.windowState() ^ Qt::WindowFullScreen);
}

bool EngineWindowManager::isFullScreen() const { return window_.isFullScreen(); }

}  // namespace kivora
