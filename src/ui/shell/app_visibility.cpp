/*
 * Folds the window's visibility, its minimised state and the application's state into one flag,
 * which switches the animation ticker of a widget tree. Each source only triggers update() or
 * sync(), which read the present values afresh, so the order of the signals does not matter. Views
 * further down follow either through turnedOn or, as the clock does, through the ticker switch.
 */
#include "ui/shell/app_visibility.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "ui/design/k_motion.h"

namespace kivora {

namespace {

constexpr qint64 kClockTickMs = 1000;

bool foreground(Qt::ApplicationState state) {
  return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

}  // namespace

bool appVisibilityOn(bool windowVisible, Qt::ApplicationState state, bool minimized) {
  return windowVisible && foreground(state) && !minimized;
}

AppVisibility::AppVisibility(QWidget* content, const ValueSignal<bool>& windowVisible)
    : QObject(content), content_(content), windowVisible_(&windowVisible) {
  connect(&windowVisible, &ValueSignalBase::changed, this, &AppVisibility::update);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppVisibility::update);
  update();
}

bool AppVisibility::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && watched == watchedWindow_) update();
  return QObject::eventFilter(watched, event);
}

void AppVisibility::update() {
  // The window the content sits in may come later than the content.
  QWidget* window = content_->window();
  // Runs at each update, so content moved into another window takes its event filter along at the
  // next signal.
  if (window != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    if (window) window->installEventFilter(this);
  }
  const bool visible = windowVisible_ && windowVisible_->value();
  const bool minimized = window && window->isMinimized();
  // turnedOn marks only the step from off to on. on_ starts true, so the update in the constructor
  // never emits it.
  const bool was = on_;
  on_ = appVisibilityOn(visible, QGuiApplication::applicationState(), minimized);
  // Set before the signal goes out, so that slots of turnedOn already find the ticker running.
  KMotion::setTickerEnabled(content_, on_);
  if (on_ && !was) Q_EMIT turnedOn();
}

bool followAppVisibility(QWidget* view, std::function<void()> turnedOn) {
  // The nearest ancestor with an AppVisibility wins. The view must already sit in its parent, and
  // the AppVisibility must exist, when this is called.
  for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* visibility = w->findChild<AppVisibility*>(QString(), Qt::FindDirectChildrenOnly)) {
      QObject::connect(visibility, &AppVisibility::turnedOn, view, std::move(turnedOn));
      return true;
    }
  }
  return false;
}

VisibleClock::VisibleClock(QWidget* view, Clock& clock, std::function<void()> tick)
    : QObject(view), view_(view), timer_(clock), tick_(std::move(tick)) {
  connect(&KTickerSwitch::instance(), &KTickerSwitch::changed, this, &VisibleClock::sync);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VisibleClock::sync);
  sync();
}

void VisibleClock::sync() {
  // The application's state is asked for as well, so the clock also stops in the background where
  // no AppVisibility switches the ticker.
  const bool wanted = KMotion::tickerEnabled(view_) && foreground(QGuiApplication::applicationState());
  if (!wanted) {
    timer_.cancel();
    return;
  }
  // A fresh phase on every restart: the first tick a second after the
  // window came back, not at the old rhythm.
  if (!timer_.active()) timer_.startPeriodic(kClockTickMs, [this] { tick_(); });
}

}  // namespace kivora
