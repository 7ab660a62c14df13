/*
 * Opens context menus from mouse presses anywhere in the application. An event filter on qApp
 * hands presses to ContextRegion::pointer(), which searches the mounted regions from the latest to
 * the first: a right press opens the match at once, a left press starts a timer that opens it when
 * it comes due. Both ways end in openMenu(), which shows an anchored menu or builds the floating
 * list. The list and the watched press live in function-local statics shared by the filter, the
 * entries and the regions, so one of each exists at a time; close() and cancelLongPress() reset
 * them.
 */
#include "ui/kit/context_region.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <tuple>
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/menu_placement.h"

namespace kivora {

namespace {

// Guarded pointers in mounting order; an entry whose region is gone reads as null, so readers have
// to check it.
QList<QPointer<ContextRegion>>& mounted() {
  static QList<QPointer<ContextRegion>> regions;
  return regions;
}

// The one floating list of the narrow layout and the region that opened it.
struct FloatingState {
  // Turns null by itself when the window that parents the list is destroyed.
  QPointer<QWidget> list;
  // Null when the menu was opened for a widget that is not a region.
  QPointer<ContextRegion> owner;
  // In window coordinates, as pointer() compares it with the press position there.
  QRectF rect;
};
FloatingState& floating() {
  static FloatingState state;
  return state;
}

// A long press being watched: where it started and its timer.
struct LongPress {
  QPointer<ContextRegion> region;
  QPointF globalStart;
  // 0 means that no press is being watched.
  TimerId timer = 0;
  // The clock that issued the timer; the cancel has to go to the same one.
  Clock* clock = nullptr;
};
LongPress& longPress() {
  static LongPress press;
  return press;
}

// Offscreen yields no state, which pressEnded() takes as a press still held, so there the timer
// alone decides.
ContextRegion::PointerNow& pointerNow() {
  static ContextRegion::PointerNow now = []() -> std::optional<ContextRegion::PointerState> {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return std::nullopt;
    return ContextRegion::PointerState{QCursor::pos(), (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0};
  };
  return now;
}

// Whether the press is over: the pointer left it by more than the drag
// distance, or let go. The events that say so may still wait in the queue
// when the timer comes due (a busy or descheduled program), so the window
// system is asked as well.
bool pressEnded(QPointF globalStart) {
  // An empty function set through setPointerNow() counts as no answer too.
  const std::optional<ContextRegion::PointerState> now = pointerNow() ? pointerNow()() : std::nullopt;
  if (!now) return false;
  return !now->primaryHeld || (QPointF(now->global) - globalStart).manhattanLength() > QApplication::startDragDistance();
}

// Harmless when nothing is being watched: the timer is cancelled only if there is one, and the
// state is reset either way.
void cancelLongPress() {
  LongPress& lp = longPress();
  if (lp.clock && lp.timer) lp.clock->cancel(lp.timer);
  lp = LongPress{};
}

class FloatingCard : public QWidget {
 public:
  explicit FloatingCard(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KColorScheme& c = KivoraTheme::of(this).colors;
    // A theme without the container colour still gets an opaque card from its surface colour.
    const QColor fill = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kMenuMetrics.floatingRadius, kMenuMetrics.floatingRadius);
    p.fillPath(shape, fill);
  }
};

class FloatingEntry : public QWidget {
 public:
  FloatingEntry(MenuAction action, QString label, QWidget* parent)
      : QWidget(parent), action_(std::move(action)), label_(std::move(label)) {
    setObjectName(QStringLiteral("floating-") + action_.label);
    setAccessibleName(label_);
    setEnabled(action_.enabled);
    setFocusPolicy(action_.enabled ? Qt::StrongFocus : Qt::NoFocus);
    // Makes Qt repaint the entry as the pointer enters or leaves, which the hover fill in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    if (action_.enabled) setCursor(Qt::PointingHandCursor);
  }
  // The width of 0 asks for nothing: the layout stretches the entry to the list, and a long label
  // is elided rather than widening it.
  QSize sizeHint() const override {
    const KMenuMetrics& m = kMenuMetrics;
    return QSize(0, m.floatingRow);
  }
  const QString& label() const { return label_; }
  void press() {
    // Copied before the close, which schedules this entry for deletion, so the call does not lean
    // on the entry's own member.
    if (!action_.enabled) return;
    // The list goes first; the entry's action runs after.
    const std::function<void()> tap = action_.onTap;
    ContextRegion::close();
    if (tap) tap();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    const KMenuMetrics& m = kMenuMetrics;
    if (isEnabled() && underMouse()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), m.rowRadius, m.rowRadius);
      p.fillPath(shape, theme.hoverColor);
    }
    QColor ink = isEnabled() ? theme.colors.onSurface : theme.disabledColor;
    const double s = m.floatingIconSize;
    const QRectF icon(m.floatingButtonPadding.width(), (height() - s) / 2, s, s);
    KAdaptiveIcon::paint(p, icon, action_.icon, ink, this);
    p.setPen(ink);
    p.setFont(theme.text.labelLarge.font(KTextScaler::of(this)));
    const double x = icon.right() + m.floatingIconGap;
    // The text gets what is left between the icon's gap and the right padding.
    const QRectF text(x, 0, width() - x - m.floatingButtonPadding.width(), height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(label_, Qt::ElideRight, text.width()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The widget pressed keeps receiving the mouse until the release, so a release outside has to
    // be told apart: sliding off the entry calls it off.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) press();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Repeats of a held key are left out, so holding it down cannot press the entry again.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !e->isAutoRepeat()) {
      press();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  MenuAction action_;
  QString label_;
};

class PressRouter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        // A press a widget leaves alone travels on to its parents: it is
        // routed once, at the widget it was first delivered to.
        auto* press = static_cast<QMouseEvent*>(event);
        // The address alone does not identify a press, since a later event object can occupy the
        // same memory; time and position tell them apart.
        const auto key = std::make_tuple(static_cast<const void*>(press), press->timestamp(), press->globalPosition());
        if (key == lastPress_) return false;
        lastPress_ = key;
        return ContextRegion::pointer(w, press);
      }
      case QEvent::MouseMove: {
        LongPress& lp = longPress();
        // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and
        // 5 down makes 11 and ends the long press, while 5 and 5 does not.
        if (lp.timer && (static_cast<QMouseEvent*>(event)->globalPosition() - lp.globalStart).manhattanLength() >
                            QApplication::startDragDistance())
          cancelLongPress();
        return false;
      }
      case QEvent::MouseButtonRelease:
        // The release of any button ends the watch, before the timer can open a menu.
        cancelLongPress();
        return false;
      default:
        return false;
    }
  }

 private:
  std::tuple<const void*, quint64, QPointF> lastPress_{nullptr, 0, QPointF()};
};

// The widget a press lands on: the topmost one at the position, as Qt's
// own lookup finds it, else the window's child there.
QWidget* hitAt(QWidget* window, QPointF global, QPointF position) {
  QWidget* hit = QApplication::widgetAt(global.toPoint());
  if (!hit || hit->window() != window) hit = window->childAt(position.toPoint());
  // Falls back to the window itself, so the callers get a widget even over bare window ground.
  return hit ? hit : window;
}

// Whether `region` holds `hit`, the widget under the press: a region
// answers only for what shows at the press, never through a dialog or a
// page above it.
bool holds(const ContextRegion* region, const QWidget* hit) {
  return hit && (hit == region || region->isAncestorOf(hit));
}

}  // namespace

ContextRegion::ContextRegion(bool enabled, Actions actions, QWidget* child, QWidget* parent)
    : QWidget(parent), enabled_(enabled), actions_(std::move(actions)) {
  // The first region built while the application object exists switches the routing on; later
  // calls return at once.
  install();
  setObjectName(QStringLiteral("context-region"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (child) column->addWidget(child);
  mounted().append(QPointer<ContextRegion>(this));
}

// The shared state must not outlast the region: its list is closed and its watched press dropped.
// The guarded pointers still compare equal to this here, as they are cleared only by the base
// destructors; the second removeAll() sweeps out entries that are already null.
ContextRegion::~ContextRegion() {
  if (floating().owner == this) close();
  if (longPress().region == this) cancelLongPress();
  mounted().removeAll(QPointer<ContextRegion>(this));
  mounted().removeAll(QPointer<ContextRegion>());
}

// A snapshot of raw pointers, good only until a region is destroyed; use it at once and do not
// store it.
QList<ContextRegion*> ContextRegion::regions() {
  QList<ContextRegion*> out;
  for (const QPointer<ContextRegion>& r : mounted())
    if (r) out << r.data();
  return out;
}

void ContextRegion::setPointerNow(PointerNow now) { pointerNow() = std::move(now); }

void ContextRegion::install() {
  static bool installed = false;
  // Without an application object nothing is marked as installed, so a later call can still
  // succeed.
  if (installed || !qApp) return;
  installed = true;
  trackPointerPresses();
  qApp->installEventFilter(new PressRouter(qApp));
}

QWidget* ContextRegion::floatingList() { return floating().list.data(); }

// Hides the list at once but deletes it later, because the call can come from an entry of that
// list still handling its own click or key. Without an open list it only resets the state.
void ContextRegion::close() {
  FloatingState& f = floating();
  if (f.list) {
    f.list->hide();
    f.list->deleteLater();
  }
  f = FloatingState{};
}

void ContextRegion::openFor(QWidget* context, QPointF windowPosition) {
  // Starts at the context itself, so a region passed in opens its own menu; without a region on
  // the way up nothing happens.
  for (QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* region = qobject_cast<ContextRegion*>(w)) {
      region->open(windowPosition);
      return;
    }
  }
}

void ContextRegion::open(QPointF windowPosition) {
  // The actions are asked for at each opening, so the menu shows the state of that moment; an
  // empty function gives an empty list.
  openMenu(this, windowPosition, actions_ ? actions_() : std::vector<MenuAction>{});
}

void ContextRegion::openMenu(QWidget* context, QPointF windowPosition, std::vector<MenuAction> actions) {
  close();
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return;
  if (desktopPopovers(context)) {
    // A list of nothing but dividers opens no desktop menu; an entry that builds its own row
    // counts as content.
    const bool anything =
        std::any_of(actions.begin(), actions.end(), [](const MenuAction& a) { return a.rowBuilder || !a.isDivider(); });
    if (!anything) return;
    // Holds its own copy of the actions, since the builder is handed on and must not refer to this
    // call's parameter.
    KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
      return new KMenuPanel(desktopMenuRows(&host, actions));
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::cursor;
    // A rectangle without size makes the press point itself the anchor.
    detach(showAnchoredMenuAny(context, QRectF(windowPosition, QSizeF(0, 0)), std::move(builder), o), "context menu");
    return;
  }
  // The narrow layout: a light list at the press, in the given order.
  std::erase_if(actions, [](const MenuAction& a) { return a.isDivider(); });
  const KMenuMetrics& m = kMenuMetrics;
  const QRectF at = floatingListGeometry(QSizeF(window->size()), int(actions.size()), windowPosition);
  // Two nested widgets, because a widget carries only one graphics effect: the outer one fades,
  // the card inside casts the shadow.
  auto* outer = new QWidget(window);
  outer->setObjectName(QStringLiteral("context-floating-list"));
  outer->setAttribute(Qt::WA_TranslucentBackground);
  outer->setGeometry(at.toRect());
  auto* card = new FloatingCard(outer);
  card->setGeometry(outer->rect());
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 4);
  QColor ink(0, 0, 0);
  ink.setAlphaF(0.35f);
  shadow->setColor(ink);
  card->setGraphicsEffect(shadow);
  auto* scroll = new QScrollArea(card);
  scroll->setGeometry(card->rect());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  list->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(m.floatingPadding, m.floatingPadding, m.floatingPadding, m.floatingPadding);
  column->setSpacing(0);
  KivoraContext ctx(context);
  for (const MenuAction& a : actions)
    column->addWidget(new FloatingEntry(a, ctx.hasApp() ? ctx.t(a.label) : a.label, list));
  // Takes up spare height below the entries, so they stay together at the top.
  column->addStretch(1);
  scroll->setWidget(list);
  auto* fade = new QGraphicsOpacityEffect(outer);
  outer->setGraphicsEffect(fade);
  // Child of the list, so the animation ends with it when the list is deleted in mid-fade.
  auto* appear = new ClockAnimation(KivoraContext(context).clock(), outer);
  QObject::connect(appear, &ClockAnimation::ticked, outer, [fade](double t) { fade->setOpacity(t); });
  const int ms = KMotion::of(context, m.floatingFadeMs);
  // With a duration of 0 the list is opaque from the start; otherwise it begins invisible and the
  // ticks set its opacity.
  fade->setOpacity(ms == 0 ? 1 : 0);
  appear->start(ms);
  outer->show();
  outer->raise();
  // Recorded last, after close() above has cleared the previous list. A context that is not a
  // region leaves the owner null, so no region's destructor closes this list.
  floating() = FloatingState{outer, qobject_cast<ContextRegion*>(context), at};
}

// Returning true makes the event filter swallow the press; with false it goes on to the widget as
// usual. A left press always goes on, even when it starts a long press or closes the list.
bool ContextRegion::pointer(QWidget* receiver, QMouseEvent* event) {
  QWidget* window = receiver ? receiver->window() : nullptr;
  if (!window) return false;
  const QPointF global = event->globalPosition();
  const QPointF position = window->mapFromGlobal(global);
  // Compares the whole set of held buttons, so a right press while the left button is down does
  // not count and takes the branch that cancels the long press.
  const bool secondary = event->buttons() == Qt::RightButton;
  FloatingState& f = floating();
  if (KMenuHost* host = KMenuHost::active(); host && secondary) {
    // A right click inside a menu does nothing.
    if (host->window() == window && host->contains(position)) return true;
    // A right click elsewhere dismisses the menu and then goes on below, so it can open another
    // region's menu in the same press.
    host->dismiss();
  }
  if (!secondary) {
    if (f.list && !f.rect.contains(position)) close();
    // A long press opens the innermost enabled region under the pointer.
    cancelLongPress();
    if (event->buttons() == Qt::LeftButton) {
      QWidget* hit = hitAt(window, global, position);
      const QList<ContextRegion*> all = regions();
      for (auto it = all.crbegin(); it != all.crend(); ++it) {
        ContextRegion* region = *it;
        if (region->window() != window || !region->isVisible() || !holds(region, hit)) continue;
        // A region with long presses off ends the search instead of passing the press to another
        // region around it.
        if (!region->enabled_) break;
        Clock& clock = KivoraContext(region).clock();
        QPointer<ContextRegion> target(region);
        LongPress& lp = longPress();
        lp.region = target;
        lp.globalStart = global;
        lp.clock = &clock;
        // The callback carries the region and the start point itself, because it first clears the
        // shared state: the timer is spent and must not be cancelled later. The guarded pointer
        // covers a region destroyed during the wait.
        lp.timer = clock.singleShot(kMenuMetrics.longPressMs, [target, global] {
          longPress() = LongPress{};
          // A press that became a drag (a rail server carried to a folder)
          // opens nothing, however long it is held.
          if (pressEnded(global)) return;
          if (target && target->window()) target->open(target->window()->mapFromGlobal(global));
        });
        break;
      }
    }
    return false;
  }
  // A right press on the open list is swallowed, so it neither closes the list nor opens the
  // region beneath it.
  if (f.list && f.rect.contains(position)) return true;
  QWidget* hit = hitAt(window, global, position);
  const QList<ContextRegion*> all = regions();
  for (auto it = all.crbegin(); it != all.crend(); ++it) {
    ContextRegion* region = *it;
    if (region->window() != window || !region->isVisible() || region->size().isEmpty()) continue;
    const QRectF area = windowRectOf(region);
    // Left and top edges belong to the area, right and bottom do not: an area from 100 to 200
    // takes 100 but not 200, so neighbours never both claim their shared edge.
    if (position.x() < area.left() || position.x() >= area.right() || position.y() < area.top() ||
        position.y() >= area.bottom())
      continue;
    if (!holds(region, hit)) continue;
    region->open(position);
    return true;
  }
  // No region took the right press: an open list goes away and the press travels on to the widget.
  close();
  return false;
}

}  // namespace kivora
