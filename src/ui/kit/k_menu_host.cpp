/*
 * Runs one desktop menu from opening to result. showAnchoredMenuAny creates a host over the whole
 * window and suspends on a state shared with it; the host builds the first panel, and rows call
 * back into it to open submenus, which go onto a stack of levels. Both close() and the destructor
 * mark that state done and queue the waiting coroutine, which then reads the result. Closing takes
 * effect at once for focus, presses and the active host, while the widget lives on until its fade
 * has run.
 */
#include "ui/kit/k_menu_host.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// Being a QPointer, the entry turns null by itself when the host is destroyed.
QPointer<KMenuHost>& activeHost() {
  static QPointer<KMenuHost> host;
  return host;
}

constexpr const char* kLevelProperty = "kivoraMenuLevel";

// The layer's fade, and while it opens its growth from a little smaller
// about the first panel's middle.
class KMenuEnterEffect : public QGraphicsOpacityEffect {
 public:
  explicit KMenuEnterEffect(QObject* parent) : QGraphicsOpacityEffect(parent) {}
  double scale() const { return scale_; }
  void setScale(double scale, QPointF origin) {
    if (scale == scale_ && origin == origin_) return;
    scale_ = scale;
    origin_ = origin;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    if (scale_ >= 1) {
      QGraphicsOpacityEffect::draw(painter);
      return;
    }
    // Logical coordinates leave the painter's own transform in force, so the scaling below applies
    // to the picture. The base class does not draw on this path, so the opacity has to be
    // multiplied in by hand.
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales about origin_: with the origin at x 100 and a scale of 0.97, a point at x 0 lands on
    // 100 + 0.97 * (0 - 100) = 3, while x 100 stays put.
    painter->translate(origin_);
    painter->scale(scale_, scale_);
    painter->translate(-origin_);
    painter->drawPixmap(offset, picture);
    painter->restore();
  }

 private:
  double scale_ = 1;
  QPointF origin_;
};

struct MenuAwaiter {
  // Borrowed: the awaiting coroutine holds the shared_ptr in its own frame for as long as it
  // waits.
  detail::MenuState* state;
  // A menu that closed before the co_await needs no suspension; no waiter is stored then, and none
  // is resumed.
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
  void await_resume() const noexcept {}
};

// The awaiting coroutine resumes on a later turn of the event loop, never
// inside the click or key handler that closed the menu.
void resumeMenuLater(const std::shared_ptr<detail::MenuState>& state) {
  if (!state->waiter) return;
  // Taking the handle out of the state keeps a second call from resuming the coroutine again.
  auto h = std::exchange(state->waiter, {});
  QMetaObject::invokeMethod(
      qApp, [h] { h.resume(); }, Qt::QueuedConnection);
}

}  // namespace

// A host that is fading out does not count as active, even if it is still the stored one.
KMenuHost* KMenuHost::active() {
  KMenuHost* h = activeHost().data();
  return h && !h->closing_ ? h : nullptr;
}

void KMenuHost::setActive(KMenuHost* host) { activeHost() = host; }

KMenuHost* KMenuHost::of(const QWidget* view) {
  for (const QWidget* w = view; w; w = w->parentWidget())
    if (auto* h = qobject_cast<KMenuHost*>(const_cast<QWidget*>(w))) return h;
  return nullptr;
}

KMenuHost::KMenuHost(QWidget* window, KMenuLevel root, std::shared_ptr<detail::MenuState> state)
    : QWidget(window), state_(std::move(state)) {
  setObjectName(QStringLiteral("kivora-menu"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  hoverTimer_.setClock(clock());
  window->installEventFilter(this);
  setGeometry(window->rect());
  // Noted before the host takes the focus further down, so that close() can give it back. A focus
  // in another window is not recorded.
  if (QWidget* before = QApplication::focusWidget(); before && before->window() == window) focusBefore_ = before;
  activeHost() = this;
  transition_ = new ClockAnimation(clock(), this);
  auto* fade = new KMenuEnterEffect(this);
  fade->setOpacity(0);
  setGraphicsEffect(fade);
  connect(transition_, &ClockAnimation::ticked, this, [this, fade](double t) {
    fade->setOpacity(easeOutCubic(t));
    // Opening, the menu grows from 0.97 to its size; closing only fades.
    if (!closing_) {
      const QWidget* first = panel(0);
      const QPointF origin = first ? QRectF(first->geometry()).center() : QRectF(rect()).center();
      // An eased value of 0.5 gives 0.97 + 0.03 * 0.5 = 0.985.
      fade->setScale(kMenuMetrics.enterScale + (1 - kMenuMetrics.enterScale) * easeOutCubic(t), origin);
    }
  });
  connect(transition_, &ClockAnimation::finished, this, [this, fade] {
    // Both directions end in this signal; closing_ tells which one has run.
    if (closing_) {
      hide();
      deleteLater();
    } else {
      // Fully shown: no effect left between the panels and the screen.
      fade->setEnabled(false);
    }
  });
  // The first level is built while the host is still hidden, so the starting scale has a panel to
  // centre on when the layer appears.
  levels_.push_back(Level{std::move(root), {}});
  buildLevel(levels_.back());
  fade->setScale(kMenuMetrics.enterScale, panel(0) ? QRectF(panel(0)->geometry()).center() : QRectF(rect()).center());
  show();
  raise();
  // The host holds the focus until the first arrow key picks a row.
  setFocus(Qt::OtherFocusReason);
  const int ms = KMotion::of(window, kMenuMetrics.openMs);
  transition_->start(ms);
  // Without motion the end values are set directly rather than left to a tick.
  if (ms == 0) {
    fade->setOpacity(1);
    fade->setScale(1, QPointF());
  }
}

double KMenuHost::openingScale() const {
  // KMenuEnterEffect has no Q_OBJECT, so qobject_cast could not tell it from its base class.
  auto* effect = dynamic_cast<const KMenuEnterEffect*>(graphicsEffect());
  return effect ? effect->scale() : 1;
}

// A host destroyed while still open, for instance together with its window, completes the wait
// with no value; otherwise the coroutine would stay suspended.
KMenuHost::~KMenuHost() {
  hoverTimer_.cancel();
  if (activeHost() == this) activeHost() = nullptr;
  if (!state_->done) {
    state_->done = true;
    resumeMenuLater(state_);
  }
}

Clock& KMenuHost::clock() const { return KivoraContext(parentWidget()).clock(); }

void KMenuHost::dismiss() { close(std::nullopt); }

// The first call decides the result and later ones return at once. The value is stored before the
// waiter is queued, since the coroutine reads it from the state and not from the host.
void KMenuHost::close(std::optional<std::any> value) {
  if (closing_) return;
  closing_ = true;
  hoverTimer_.cancel();
  if (activeHost() == this) activeHost() = nullptr;
  if (!state_->done) {
    state_->done = true;
    state_->result = std::move(value);
    resumeMenuLater(state_);
  }
  // Presses go to what is below at once, while the layer fades out.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  for (Level& level : levels_)
    if (level.panel) level.panel->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The focus goes back only when it is still inside the menu or nowhere. If it has already moved
  // elsewhere, it is left there.
  QWidget* focused = QApplication::focusWidget();
  if (focusBefore_ && focusBefore_->isVisible() && (!focused || focused == this || isAncestorOf(focused)))
    focusBefore_->setFocus(Qt::OtherFocusReason);
  const int ms = KMotion::of(parentWidget(), kMenuMetrics.closeMs);
  if (ms == 0) {
    hide();
    deleteLater();
    return;
  }
  // The effect was switched off once the menu was fully shown, and a disabled effect would leave
  // the fade invisible.
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) fade->setEnabled(true);
  transition_->reverse(ms);
}

// `level` must be an element of levels_, because its index is worked out from its address. The
// host becomes the panel's parent and so its owner. A missing builder, or one that returns null,
// yields an empty panel.
void KMenuHost::buildLevel(Level& level) {
  QWidget* panel = level.spec.builder ? level.spec.builder(*this) : nullptr;
  if (!panel) panel = new KMenuPanel({});
  panel->setParent(this);
  panel->setProperty(kLevelProperty, int(&level - levels_.data()));
  level.panel = panel;
  // A panel that scrolls would take the arrows for itself on their way up
  // from a row: they are the menu's.
  for (QAbstractScrollArea* area : panel->findChildren<QAbstractScrollArea*>()) area->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(panel)) area->installEventFilter(this);
  // A panel whose content changes size after it opened (a profile that
  // arrived) is placed again.
  panel->installEventFilter(this);
  placeLevel(level);
  panel->show();
  panel->raise();
}

// The host covers its whole window, so the position computed in window coordinates serves as the
// panel's geometry in the host unchanged.
void KMenuHost::placeLevel(Level& level) {
  if (!level.panel) return;
  const KMenuMetrics& m = kMenuMetrics;
  const QSizeF window = size();
  // In a window 800 wide with a margin of 8, a panel may take up to 800 - 2 * 8 = 784. A window
  // smaller than its margins gives 0, which the hint below raises to 1.
  const int maxW = std::max(0, int(window.width() - 2 * m.windowMargin));
  const int maxH = std::max(0, int(window.height() - 2 * m.windowMargin));
  // The limit is set before the size hint is read, so that the hint can take it into account.
  if (auto* panel = qobject_cast<KMenuPanel*>(level.panel)) panel->setMaximumPanelHeight(maxH);
  const QSize hint = level.panel->sizeHint().boundedTo(QSize(maxW, maxH)).expandedTo(QSize(1, 1));
  const QPointF at = anchoredMenuPosition(level.spec.alignEnd, level.spec.anchor, QSizeF(hint), level.spec.placement,
                                          window, level.spec.gap, level.spec.offset);
  level.panel->setGeometry(QRect(at.toPoint(), hint));
}

void KMenuHost::placeAll() {
  if (QWidget* w = parentWidget()) setGeometry(w->rect());
  for (Level& level : levels_) placeLevel(level);
}

// Serves three kinds of watched object: the window for its resizes, the panels for layout
// requests, and scroll areas for the menu's keys. Returning true for a key keeps the area from
// scrolling with it.
bool KMenuHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) placeAll();
  if (event->type() == QEvent::LayoutRequest)
    for (Level& level : levels_)
      if (level.panel.data() == watched) placeLevel(level);
  if (event->type() == QEvent::KeyPress && qobject_cast<QAbstractScrollArea*>(watched)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Escape) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* KMenuHost::panel(int level) const {
  return level >= 0 && level < int(levels_.size()) ? levels_[level].panel.data() : nullptr;
}

// Climbs from the view to the direct child of this host that carries the number stored by
// buildLevel. The parent test rules out a numbered panel that belongs to another host.
int KMenuHost::levelOf(const QWidget* view) const {
  for (const QWidget* w = view; w && w != this; w = w->parentWidget()) {
    const QVariant v = w->property(kLevelProperty);
    if (v.isValid() && w->parentWidget() == this) return v.toInt();
  }
  return -1;
}

bool KMenuHost::contains(QPointF windowPosition) const {
  // mapFrom gets the rounded point, and what rounding changed is added back: 10.6 is mapped as 11
  // and then corrected by -0.4.
  const QPointF local = mapFrom(parentWidget(), windowPosition.toPoint()) + (windowPosition - windowPosition.toPoint());
  for (const Level& level : levels_) {
    if (!level.panel) continue;
    const QRectF r = level.panel->geometry();
    if (local.x() >= r.left() && local.x() < r.left() + r.width() && local.y() >= r.top() &&
        local.y() < r.top() + r.height())
      return true;
  }
  return false;
}

QList<KMenuItem*> KMenuHost::rows(int level) const {
  QList<KMenuItem*> out;
  QWidget* p = panel(level);
  if (!p) return out;
  // Visibility is asked relative to the panel, so rows count even while the host itself is not on
  // screen.
  for (KMenuItem* row : p->findChildren<KMenuItem*>())
    if (row->rowEnabled() && row->isVisibleTo(p) && levelOf(row) == level) out << row;
  // As they appear on screen, whatever the order they were made in.
  std::stable_sort(out.begin(), out.end(), [p](KMenuItem* a, KMenuItem* b) {
    return a->mapTo(p, QPoint(0, 0)).y() < b->mapTo(p, QPoint(0, 0)).y();
  });
  return out;
}

// A row's submenu is open when the next level names that row as its opener, so on the last level
// the answer is false.
bool KMenuHost::isOpen(int level, const KMenuItem* item) const {
  return level >= 0 && level + 1 < int(levels_.size()) && levels_[level + 1].spec.opener == item;
}

// Any newly hovered row first cancels the pending timer. So when the pointer crosses a plain row
// on its way into an open submenu, reaching a row there stops the submenu from being closed. It
// also means that returning to the opener keeps its submenu, although nothing new is started. The
// callbacks hold QPointers because host or row may be gone when they fire.
void KMenuHost::hovered(int level, KMenuItem* item) {
  if (closing_ || level < 0 || !item) return;
  hoverTimer_.cancel();
  QPointer<KMenuHost> self(this);
  if (!item->hasSubmenu()) {
    hoverTimer_.start(kMenuMetrics.hoverCloseMs, [self, level] {
      if (self) self->truncate(level);
    });
    return;
  }
  if (isOpen(level, item)) return;
  QPointer<KMenuItem> row(item);
  hoverTimer_.start(kMenuMetrics.hoverOpenMs, [self, level, row] {
    if (self && row) self->openSubmenu(level, row);
  });
}

// Keeps levels 0 to `level` and removes the deeper ones, last first: with three levels,
// truncate(0) drops 2 and then 1. A negative level does nothing, so the first panel stays. Panels
// are hidden at once but deleted later, as the call may come from an event handler of a row inside
// one.
void KMenuHost::truncate(int level) {
  if (level < 0 || level + 1 >= int(levels_.size())) return;
  for (int i = int(levels_.size()) - 1; i > level; --i) {
    if (QWidget* p = levels_[i].panel) {
      p->hide();
      p->deleteLater();
    }
  }
  levels_.resize(level + 1);
  // Rows ask the host whether their submenu is open, so what remains is repainted to lose the
  // highlight of a closed one.
  for (Level& l : levels_)
    if (l.panel) l.panel->update();
  for (KMenuItem* row : rows(level)) row->update();
}

void KMenuHost::openSubmenu(int level, KMenuItem* item, bool focus) {
  if (closing_ || !item || !item->hasSubmenu() || level < 0 || level >= int(levels_.size())) return;
  QWidget* window = parentWidget();
  const QRectF row = windowRectOf(item);
  QRectF box = levels_[level].panel ? windowRectOf(levels_[level].panel) : row;
  truncate(level);
  KMenuLevel next;
  // The anchor has the panel's width and the row's height: a panel from x 20 to 240 and a row from
  // y 60 to 92 give a box from (20, 60) to (240, 92). The submenu thus clears the whole panel and
  // not just the row.
  next.anchor = QRectF(QPointF(box.left(), row.top()), QPointF(box.right(), row.bottom()));
  next.builder = item->options().submenu;
  next.placement = KMenuPlacement::right;
  next.gap = kMenuMetrics.submenuGap;
  next.offset = kMenuMetrics.submenuOffset;
  next.opener = item;
  Q_UNUSED(window);
  levels_.push_back(Level{std::move(next), {}});
  buildLevel(levels_.back());
  item->update();
  if (!focus) return;
  QPointer<KMenuHost> self(this);
  const int opened = level + 1;
  // By the time the timer fires the host may be gone or the level truncated, so both are checked
  // again.
  clock().singleShot(0, [self, opened] {
    if (self && opened < self->levelCount()) self->focusAt(opened, 0);
  });
}

void KMenuHost::focusAt(int level, int index) {
  const QList<KMenuItem*> ordered = rows(level);
  if (ordered.isEmpty()) return;
  ordered[std::clamp(index, 0, int(ordered.size()) - 1)]->setFocus(Qt::TabFocusReason);
}

// Returns the level and row index of the focus, searching the deepest panel first. When no row has
// it, the answer is the deepest level with index -1, which is where the next arrow key starts.
std::pair<int, int> KMenuHost::focused() const {
  QWidget* f = QApplication::focusWidget();
  for (int level = int(levels_.size()) - 1; level >= 0; --level) {
    const QList<KMenuItem*> ordered = rows(level);
    for (int i = 0; i < ordered.size(); ++i)
      if (ordered[i] == f) return {level, i};
  }
  return {int(levels_.size()) - 1, -1};
}

void KMenuHost::keyPressEvent(QKeyEvent* e) {
  const auto [level, at] = focused();
  switch (e->key()) {
    case Qt::Key_Down: {
      const QList<KMenuItem*> ordered = rows(level);
      // Wraps at the end: with three rows, index 2 goes to 0. An index of -1 also goes to the
      // first row.
      if (!ordered.isEmpty()) focusAt(level, at < 0 || at + 1 >= ordered.size() ? 0 : at + 1);
      break;
    }
    case Qt::Key_Up: {
      const QList<KMenuItem*> ordered = rows(level);
      // Wraps at the top: with three rows, index 0 goes to 2, and so does -1.
      if (!ordered.isEmpty()) focusAt(level, at > 0 ? at - 1 : int(ordered.size()) - 1);
      break;
    }
    case Qt::Key_Right:
      if (at >= 0) {
        KMenuItem* row = rows(level).value(at);
        if (row && row->hasSubmenu()) openSubmenu(level, row, true);
      }
      break;
    case Qt::Key_Left:
      if (level > 0) {
        // Copied out first, because truncate destroys the level that holds it.
        QPointer<KMenuItem> opener = levels_[level].spec.opener;
        truncate(level - 1);
        if (opener) opener->setFocus(Qt::TabFocusReason);
      }
      break;
    case Qt::Key_Escape:
      dismiss();
      break;
    default:
      // Tab, Home, End and the rest are the page's.
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

bool KMenuHost::event(QEvent* e) {
  // Escape and the arrows are the menu's, not a shortcut of the page below.
  if (e->type() == QEvent::ShortcutOverride) {
    const int k = static_cast<QKeyEvent*>(e)->key();
    if (k == Qt::Key_Escape || k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right) {
      // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
      // triggering a shortcut.
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void KMenuHost::mousePressEvent(QMouseEvent* e) {
  // A press outside every panel closes the menu.
  e->accept();
  dismiss();
}

QCoro::Task<std::optional<std::any>> showAnchoredMenuAny(QWidget* context, QRectF anchor, KMenuBuilder builder,
                                                         AnchoredMenuOptions options) {
  trackPointerPresses();
  if (!context || !context->window()) co_return std::nullopt;
  QPointer<KMenuHost> below(KMenuHost::active());
  // Dismissed before the new host is made: the old menu hands the focus back first, so the new one
  // can remember the page's widget instead of a row that is about to go.
  if (options.dismissCurrent && below) below->dismiss();
  KMenuLevel root;
  root.anchor = anchor;
  root.builder = std::move(builder);
  root.placement = options.placement;
  root.alignEnd = options.alignEnd;
  root.gap = options.gap;
  auto state = std::make_shared<detail::MenuState>();
  // The window owns the host, which deletes itself after closing. The result outlives it in the
  // shared state.
  new KMenuHost(context->window(), std::move(root), state);
  co_await MenuAwaiter{state.get()};
  // The menu beneath a stacked one is the active one again: a new menu or a
  // right click outside closes it, and it keeps tooltips away.
  if (!options.dismissCurrent && below && !below->closing()) KMenuHost::setActive(below);
  co_return std::move(state->result);
}

// A menu host found anywhere up the parent chain is closed and the search ends there; dialogs are
// looked for only when there is none.
void closeEnclosingPopup(QWidget* view) {
  if (KMenuHost* host = KMenuHost::of(view)) {
    host->dismiss();
    return;
  }
  for (QWidget* w = view; w; w = w->parentWidget()) {
    if (auto* dialog = qobject_cast<KDialogHost*>(w)) {
      dialog->close(std::nullopt);
      return;
    }
  }
}

}  // namespace kivora
