#pragma once
// The drag-up tray of call controls along the bottom of the phone call
// view. It covers a share of its parent's height: from its collapsed share
// up to 0.84, snapping on release to the collapsed share, half or 0.84.
// Dragging it (anywhere its content does not take the press) moves it with
// the pointer; toggle() expands a tray below half and collapses one at half
// or more, animated over the motion token (or at once when motion is off).
// It starts collapsed.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace kivora {

class ClockAnimation;

struct ExpandableCallTrayMetrics {
  double maxSize = 0.84;
  double middleSize = 0.5;
  double minSize = 0.01;
  // The collapsed height the phone call view asks for, in logical pixels.
  double collapsedHeight = 116;
  double radius = 24;
};
inline constexpr ExpandableCallTrayMetrics kExpandableCallTray{};

// The collapsed share of the phone call view's tray for a view `height`
// high.
double collapsedCallTraySize(double height);

class ExpandableCallTray : public QWidget {
  Q_OBJECT
 public:
  // The builder makes the content in the tray's scroll area; `toggle` is
  // the tray's own toggle().
  using Builder = std::function<QWidget*(QWidget* context, QScrollArea* scroll, std::function<void()> toggle)>;

  ExpandableCallTray(double collapsedSize, Builder builder, QWidget* parent);
  ~ExpandableCallTray() override;

  double collapsedSize() const { return collapsed_; }
  // The share of the parent's height it covers now.
  double size() const { return size_; }
  std::vector<double> snapSizes() const;
  // Moves to a share at once (clamped to the collapsed share .. 0.84).
  void jumpTo(double size);
  void toggle();
  // The snap size nearest to `size`.
  double snapped(double size) const;
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* content() const { return content_; }
  bool animating() const;

 signals:
  void sizeChanged(double size);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  void animateTo(double target);

  double collapsed_;
  double size_;
  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
  ClockAnimation* animation_ = nullptr;
  double animationFrom_ = 0;
  double animationTo_ = 0;
  std::optional<double> dragFrom_;
  double dragStartSize_ = 0;
};

}  // namespace kivora
