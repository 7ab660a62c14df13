#pragma once
// Page transitions. The phone variant of the theme slides a pushed page in
// from the right edge over 240 ms while the page below moves a third of the
// way out to the left (popping runs the same way back); with motion off, or
// under the desktop variant, the new page shows at once.
#include <QList>
#include <QPointer>
#include <QWidget>
#include "ui/design/kivora_tokens.h"

namespace kivora {

class ClockAnimation;

struct MobilePageTransitionsBuilder {
  static constexpr int durationMs = kPageStackMetrics.slideMs;
  // 0 when motion is off.
  static int duration(const QWidget* context);
  // Horizontal offsets of the incoming and the outgoing page at animation
  // value t (0 to 1) for a page `width` wide.
  static double incomingOffset(double t, double width);
  static double outgoingOffset(double t, double width);
};

// A stack of pages with those transitions. Under the phone variant a drag
// from the left edge pulls the top page away: let go past a third of the
// width and it pops, else it slides back.
class KPageStack : public QWidget {
  Q_OBJECT
 public:
  static constexpr int edgeWidth = kPageStackMetrics.edgeWidth;

  explicit KPageStack(QWidget* parent = nullptr);

  void push(QWidget* page);
  // Removes the top page (never the last one); false when there is none.
  bool pop();
  QWidget* current() const { return pages_.isEmpty() ? nullptr : pages_.last(); }
  int depth() const { return static_cast<int>(pages_.size()); }
  bool transitioning() const;
  double progress() const;

 signals:
  void currentChanged(QWidget* page);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void start(QWidget* incoming, QWidget* outgoing, bool popping);
  void place();
  void finish();
  void updateEdge();
  bool edgeEvent(QEvent* event);
  bool eventFilter(QObject* watched, QEvent* event) override;

  QWidget* edge_;
  bool dragging_ = false;
  double dragStartX_ = 0;

  QList<QWidget*> pages_;
  ClockAnimation* anim_;
  QPointer<QWidget> incoming_, outgoing_;
  bool popping_ = false;
};

}  // namespace kivora
