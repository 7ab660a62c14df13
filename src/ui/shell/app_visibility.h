#pragma once
// Nothing animates or ticks while nobody can see the window. AppVisibility
// stops the animation clock of everything below its view while the window
// is hidden (to the tray), minimised, or the application is hidden or
// suspended; VisibleClock is the one-second tick of a view that shows a
// running clock (a call's duration), alive only while that view may animate.
#include <QObject>
#include <QPointer>
#include <functional>

#include "model/async/clock.h"
#include "model/async/value_signal.h"

class QWidget;

namespace kivora {

// Whether what the window shows may animate: the window is visible and not
// minimised, and the application is active or merely inactive (focus
// elsewhere).
bool appVisibilityOn(bool windowVisible, Qt::ApplicationState state, bool minimized);

// Calls `turnedOn` each time the AppVisibility of a window above `view`
// emits turnedOn, for as long as `view` lives; false when there is none.
bool followAppVisibility(QWidget* view, std::function<void()> turnedOn);

class AppVisibility : public QObject {
  Q_OBJECT
 public:
  // Watches `windowVisible`, the application's state and the minimised
  // state of `content`'s window; a child of `content`.
  AppVisibility(QWidget* content, const ValueSignal<bool>& windowVisible);

  bool on() const { return on_; }

 Q_SIGNALS:
  // The window became visible again (from the tray, unminimised, the
  // application back in the foreground).
  void turnedOn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update();

  QWidget* content_;
  QPointer<const ValueSignal<bool>> windowVisible_;
  QPointer<QWidget> watchedWindow_;
  bool on_ = true;
};

class VisibleClock : public QObject {
  Q_OBJECT
 public:
  // Calls `tick` every second while `view` may animate and the application
  // is in the foreground; a child of `view`, so it goes with it.
  VisibleClock(QWidget* view, Clock& clock, std::function<void()> tick);

  bool running() const { return timer_.active(); }

 private:
  void sync();

  QWidget* view_;
  ScopedTimer timer_;
  std::function<void()> tick_;
};

}  // namespace kivora
