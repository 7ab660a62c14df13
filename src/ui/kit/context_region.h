#pragma once
// A part of the screen with a context menu: a right click (and, when
// enabled, a long press) opens its actions where the pointer is, as an
// anchored desktop menu from 900 pixels of window width and as a light
// floating list in narrower windows. Every press of the application passes
// the router first; no key opens a region.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>
#include "ui/kit/menu_action.h"

class QMouseEvent;

namespace kivora {

class ContextRegion : public QWidget {
  Q_OBJECT
 public:
  using Actions = std::function<std::vector<MenuAction>()>;

  // `enabled`: the region detects long presses itself. Right clicks reach
  // it either way. Takes `child` as its own.
  ContextRegion(bool enabled, Actions actions, QWidget* child, QWidget* parent = nullptr);
  ~ContextRegion() override;

  // Opens this region's menu at `windowPosition`.
  void open(QPointF windowPosition);
  // Opens `actions` as a context menu of `context` at `windowPosition`, as
  // a region's own menu opens: for a part of a view that is painted, not a
  // region of its own.
  static void openMenu(QWidget* context, QPointF windowPosition, std::vector<MenuAction> actions);
  bool longPressEnabled() const { return enabled_; }

  // Every mounted region, in the order they were mounted.
  static QList<ContextRegion*> regions();
  // Routes one press; true when the press was the router's.
  static bool pointer(QWidget* receiver, QMouseEvent* event);
  // Opens the menu of the nearest region around `context`, if any.
  static void openFor(QWidget* context, QPointF windowPosition);
  // Closes the narrow layout's floating list, if one is open.
  static void close();
  // The open floating list, if any.
  static QWidget* floatingList();
  // Routes every press of the application through pointer() (once).
  static void install();

  // Where the pointer is now on the screen and whether its primary button
  // is held, asked of the window system when a long press comes due; none
  // where the platform has no pointer of its own (offscreen). Replaceable
  // for tests.
  struct PointerState {
    QPoint global;
    bool primaryHeld = false;
  };
  using PointerNow = std::function<std::optional<PointerState>()>;
  static void setPointerNow(PointerNow now);

 private:
  bool enabled_;
  Actions actions_;
};

}  // namespace kivora
