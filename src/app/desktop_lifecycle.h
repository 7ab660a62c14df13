#pragma once
// The desktop window's events as the application sees them: visibility and
// focus go to the state, a close request becomes hiding to the tray (when the
// user chose it and the runner shows a tray) or the orderly shutdown.
#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/desktop_shutdown.h"
#include "engine/method_channel.h"

namespace kivora {

class HotKeyRegistrar;
class KivoraState;
class WindowManager;

class DesktopLifecycle : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kTrayQueryLimitMs = 1000;

  DesktopLifecycle(KivoraState& state, WindowManager& window, MethodChannel channel, HotKeyRegistrar& hotKeys,
                   Clock& clock, QObject* parent = nullptr);

  // Made on first use.
  DesktopShutdown& shutdown();

  // The window's events (the window manager's signals arrive here).
  void focus();
  void blur();
  void minimize();
  void restore();
  void close();

 private:
  QCoro::Task<void> closeWindow();
  bool closing();

  QPointer<KivoraState> state_;
  QPointer<WindowManager> window_;
  MethodChannel channel_;
  QPointer<HotKeyRegistrar> hotKeys_;
  Clock& clock_;
  std::unique_ptr<DesktopShutdown> shutdown_;
};

// Asks the runner whether its tray icon shows; false for any failure, an
// answer that is not true, or no answer within `limitMs`.
QCoro::Task<bool> runnerHasTray(MethodChannel channel, Clock* clock, qint64 limitMs);

}  // namespace kivora
