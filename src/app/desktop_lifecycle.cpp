/*
 * Passes the host window's events to the desktop state and turns a close request into hiding or
 * the full shutdown. The constructor wires the window's signals to the handlers, which first ask
 * closing(), so they leave the state alone once the full shutdown has begun. closeWindow() settles
 * between tray and exit, then hands over to the one DesktopShutdown that shutdown() builds from
 * the small coroutines here. State, window and hot keys are held by QPointer, because they may go
 * away while a coroutine waits.
 */
#include "app/desktop_lifecycle.h"

#include "model/async/detach.h"
#include "platform/hot_key_registrar.h"
#include "platform/window_manager.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// The shutdown's steps are coroutines of their own, not capturing lambdas:
// what they use is in their frames, whatever becomes of the callbacks.
QCoro::Task<void> hideForShutdown(QPointer<WindowManager> window, QPointer<KivoraState> state) {
  if (window) window->hide();
  if (state) state->desktop().setWindowVisible(false);
  co_return;
}

QCoro::Task<void> tellRunnerShutdownBegins(MethodChannel channel) {
  QCoro::Task<EncodableValue> told = channel.invokeMethod(QStringLiteral("beginShutdown"));
  co_await std::move(told);
}

QCoro::Task<void> notifyDesktopExit(QPointer<KivoraState> state) {
  if (state) co_await state->desktop().notifyDesktopExit();
}

// dispose() runs to its end inside this call, because tasks start when made; the hot key step that
// DesktopShutdown starts next therefore finds the state already disposed.
QCoro::Task<void> disposeState(QPointer<KivoraState> state) {
  if (state) state->dispose();
  co_return;
}

QCoro::Task<void> unregisterHotKeys(QPointer<HotKeyRegistrar> hotKeys) {
  if (hotKeys) co_await hotKeys->unregisterAll();
}

}  // namespace

QCoro::Task<bool> runnerHasTray(MethodChannel channel, Clock* clock, qint64 limitMs) {
  try {
    QCoro::Task<EncodableValue> status = channel.invokeMethod(QStringLiteral("trayStatus"));
    const EncodableValue answer = co_await clock->timeout(std::move(status), limitMs);
    co_return answer.toBool().value_or(false);
  } catch (...) {
    // A timeout lands here too, so an unclear tray counts as none and closeWindow() exits instead
    // of hiding the window.
    co_return false;
  }
}

DesktopLifecycle::DesktopLifecycle(KivoraState& state, WindowManager& window, MethodChannel channel,
                                   HotKeyRegistrar& hotKeys, Clock& clock, QObject* parent)
    : QObject(parent),
      state_(&state),
      window_(&window),
      channel_(std::move(channel)),
      hotKeys_(&hotKeys),
      clock_(clock) {
  connect(&window, &WindowManager::closeRequested, this, &DesktopLifecycle::close);
  connect(&window, &WindowManager::focusChanged, this, [this](bool active) { active ? focus() : blur(); });
  connect(&window, &WindowManager::minimized, this, &DesktopLifecycle::minimize);
  connect(&window, &WindowManager::restored, this, &DesktopLifecycle::restore);
}

DesktopShutdown& DesktopLifecycle::shutdown() {
  if (shutdown_) return *shutdown_;
  // The callbacks capture these copies and not this, so the steps can still run after the
  // lifecycle itself is gone.
  QPointer<KivoraState> state = state_;
  QPointer<WindowManager> window = window_;
  QPointer<HotKeyRegistrar> hotKeys = hotKeys_;
  const MethodChannel channel = channel_;
  DesktopShutdown::Callbacks callbacks;
  callbacks.hide = [window, state] { return hideForShutdown(window, state); };
  callbacks.begin = [channel] { return tellRunnerShutdownBegins(channel); };
  callbacks.stepOne = [state] { return notifyDesktopExit(state); };
  callbacks.stepTwo = [state] { return disposeState(state); };
  callbacks.stepThree = [hotKeys] { return unregisterHotKeys(hotKeys); };
  callbacks.destroy = [window] {
    if (window) window->destroy();
  };
  shutdown_ = std::make_unique<DesktopShutdown>(std::move(callbacks), clock_);
  return *shutdown_;
}

// A vanished state counts as closing, which lets the handlers use state_ unchecked after this
// test. Hiding to the tray does not count, so later events still get through.
bool DesktopLifecycle::closing() { return !state_ || shutdown().closing(); }

void DesktopLifecycle::focus() {
  if (closing()) return;
  state_->desktop().setWindowVisible(true);
  state_->desktop().setWindowFocus(true);
  if (state_->session().signedIn()) detach(state_->session().refreshProfile(), "profile refresh on focus");
}

void DesktopLifecycle::blur() {
  if (closing()) return;
  state_->desktop().setWindowFocus(false);
}

void DesktopLifecycle::minimize() {
  if (closing()) return;
  state_->desktop().setWindowVisible(false);
}

void DesktopLifecycle::restore() {
  if (closing()) return;
  state_->desktop().setWindowVisible(true);
}

void DesktopLifecycle::close() {
  if (closing()) return;
  detach(closeWindow(), "window close");
}

QCoro::Task<void> DesktopLifecycle::closeWindow() {
  // The tray question may take up to 1000 ms, and this object can be deleted meanwhile; self is
  // checked before a member is touched again.
  QPointer<DesktopLifecycle> self(this);
  // A missing value counts as true; only an explicit false leaves at once.
  bool toTray = !(state_ && isFalse(state_->desktop().settings(), "close_to_tray"));
  // With close_to_tray missing and a runner that answers false, toTray goes from true to false and
  // the full shutdown runs.
  if (toTray) toTray = co_await runnerHasTray(channel_, &clock_, kTrayQueryLimitMs);
  if (!self) co_return;
  QCoro::Task<void> closed = shutdown().close(toTray);
  co_await std::move(closed);
}

}  // namespace kivora
