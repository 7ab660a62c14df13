#pragma once
// A desktop menu: a stack of panels in a layer over its window (not a popup
// window of its own, so "8 pixels inside the window" holds on every
// platform). The first panel opens at its anchor, each submenu beside the
// row that opened it. The host keeps the open levels, opens and closes
// submenus after short hover delays on the state's clock, and drives the
// keyboard: arrows move between rows and levels, Escape closes the menu.
// One host is the active one per process: opening a menu closes it, right
// clicks are routed around it and tooltips wait while it exists.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"
#include "ui/kit/menu_placement.h"

namespace kivora {

class ClockAnimation;
class KMenuHost;
class KMenuItem;

// Builds one level's panel.
using KMenuBuilder = std::function<QWidget*(KMenuHost& host)>;

// One open panel.
struct KMenuLevel {
  // In the window's coordinates.
  QRectF anchor;
  KMenuBuilder builder;
  KMenuPlacement placement = KMenuPlacement::below;
  bool alignEnd = false;
  double gap = 8;
  double offset = 0;
  // The row whose submenu this level is; none for the first level.
  QPointer<KMenuItem> opener;
};

namespace detail {
struct MenuState {
  bool done = false;
  std::optional<std::any> result;
  std::coroutine_handle<> waiter;
};
}  // namespace detail

class KMenuHost : public QWidget {
  Q_OBJECT
 public:
  KMenuHost(QWidget* window, KMenuLevel root, std::shared_ptr<detail::MenuState> state);
  ~KMenuHost() override;

  // The active host, if any.
  static KMenuHost* active();
  // Makes a host the active one again (a stacked menu closed above it).
  static void setActive(KMenuHost* host);
  // The host a view sits in, if any.
  static KMenuHost* of(const QWidget* view);

  // Closes the whole menu with no value.
  void dismiss();
  // Closes the whole menu with a value (a selection list's choice).
  void close(std::optional<std::any> value);
  bool closing() const { return closing_; }
  // True when `windowPosition` lies inside an open panel (left and top
  // edges inclusive, right and bottom exclusive).
  bool contains(QPointF windowPosition) const;

  // A row of `level` under the pointer.
  void hovered(int level, KMenuItem* item);
  bool isOpen(int level, const KMenuItem* item) const;
  void openSubmenu(int level, KMenuItem* item, bool focus = false);

  int levelCount() const { return int(levels_.size()); }
  QWidget* panel(int level) const;
  // The level a row's panel is, or -1.
  int levelOf(const QWidget* view) const;
  // The enabled rows of a level in their order on screen.
  QList<KMenuItem*> rows(int level) const;
  bool hoverTimerPending() const { return hoverTimer_.active(); }
  // The layer's scale: from 0.97 as it opens to 1 once open.
  double openingScale() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Level {
    KMenuLevel spec;
    QPointer<QWidget> panel;
  };
  void buildLevel(Level& level);
  void placeLevel(Level& level);
  void placeAll();
  void truncate(int level);
  void focusAt(int level, int index);
  std::pair<int, int> focused() const;
  Clock& clock() const;

  std::vector<Level> levels_;
  std::shared_ptr<detail::MenuState> state_;
  ScopedTimer hoverTimer_;
  QPointer<QWidget> focusBefore_;
  ClockAnimation* transition_;
  bool closing_ = false;
};

// How an anchored menu opens.
struct AnchoredMenuOptions {
  bool alignEnd = false;
  // Closes the active menu first; false for a picker opened from inside
  // another popover, which stays open beneath it.
  bool dismissCurrent = true;
  double gap = 8;
  KMenuPlacement placement = KMenuPlacement::below;
};

// Opens an anchored menu in the window of `context`; completes with the
// value it closes with, or nothing when it is dismissed.
QCoro::Task<std::optional<std::any>> showAnchoredMenuAny(QWidget* context, QRectF anchor, KMenuBuilder builder,
                                                         AnchoredMenuOptions options = {});

template <typename T>
QCoro::Task<std::optional<T>> showAnchoredMenu(QWidget* context, QRectF anchor, KMenuBuilder builder,
                                               AnchoredMenuOptions options = {}) {
  // Named, never a temporary inside the co_await (GCC 12).
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  std::optional<std::any> r = co_await std::move(shown);
  if (!r || !r->has_value()) co_return std::nullopt;
  if (const T* v = std::any_cast<T>(&*r)) co_return *v;
  co_return std::nullopt;
}

// Closes the popover, menu or dialog `view` sits in, if any.
void closeEnclosingPopup(QWidget* view);

}  // namespace kivora
