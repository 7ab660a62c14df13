/*
 * Remembers the latest pointer press in one process-wide record and combines it with the view's
 * rectangle and the focused element to choose a menu's anchor. An application-wide event filter
 * fills the record, and anchorRectOf brings everything into window coordinates before refineAnchor
 * decides. Presses made before the filter is installed leave no record.
 */
#include "ui/kit/anchor_rect.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include "model/async/clock.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/menu_placement.h"

namespace kivora {

namespace {

std::optional<PointerPress>& pressRecord() {
  static std::optional<PointerPress> press;
  return press;
}

class PressTracker : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Recorded while the press is delivered, so menus opened on release or
    // by a long press see it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      if (auto* w = qobject_cast<QWidget*>(watched))
        recordPointerPress(w, static_cast<QMouseEvent*>(event)->globalPosition());
    }
    return false;
  }
};

}  // namespace

void trackPointerPresses() {
  static bool installed = false;
  // Without an application object the flag stays unset, so a later call can still install the
  // filter.
  if (installed || !qApp) return;
  installed = true;
  qApp->installEventFilter(new PressTracker(qApp));
}

void recordPointerPress(const QWidget* receiver, QPointF globalPosition) {
  pressRecord() = PointerPress{globalPosition, KivoraContext(receiver).clock().nowMs()};
}

std::optional<PointerPress> lastPointerPress() { return pressRecord(); }

QRectF windowRectOf(const QWidget* view) {
  if (!view || !view->window()) return {};
  const QWidget* window = view->window();
  const QPoint topLeft = view == window ? QPoint(0, 0) : view->mapTo(window, QPoint(0, 0));
  return QRectF(topLeft, QSizeF(view->size()));
}

QRectF anchorRectOf(const QWidget* view) {
  trackPointerPresses();
  if (!view || !view->window() || view->size().isEmpty()) return {};
  const QWidget* window = view->window();
  const QRectF r = windowRectOf(view);
  std::optional<QRectF> focus;
  if (QWidget* f = QApplication::focusWidget(); f && f->window() == window) focus = windowRectOf(f);
  std::optional<QPointF> press;
  // With no recorded press, the age stays at the maximum, so a missing press can never look
  // recent.
  qint64 age = std::numeric_limits<qint64>::max();
  if (const std::optional<PointerPress> last = lastPointerPress()) {
    // Presses are stored in screen coordinates; r and focus use the window's, so the point is
    // converted before they are compared.
    press = window->mapFromGlobal(last->globalPosition);
    age = KivoraContext(view).clock().nowMs() - last->atMs;
  }
  return refineAnchor(r, focus, press, age);
}

}  // namespace kivora
