/*
 * Sizes and moves a bottom tray whose height is a share of its parent's height. That share is the
 * single state behind everything: dragging sets it through jumpTo, toggling and releasing animate
 * it, and place turns it into geometry. Changes after construction are announced with sizeChanged,
 * once place has run. The parent's resize events are watched so that the same share is applied to
 * the new height.
 */
#include "ui/call/expandable_call_tray.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"

namespace kivora {

// A view 800 high gives 116 / 800 = 0.145. A view 100 high would give 1.16 and is held at 0.84; a
// height of zero or less skips the division and also gives 0.84.
double collapsedCallTraySize(double height) {
  if (height <= 0) return kExpandableCallTray.maxSize;
  return std::clamp(kExpandableCallTray.collapsedHeight / height, kExpandableCallTray.minSize,
                    kExpandableCallTray.maxSize);
}

ExpandableCallTray::ExpandableCallTray(double collapsedSize, Builder builder, QWidget* parent)
    : QWidget(parent),
      collapsed_(std::clamp(collapsedSize, kExpandableCallTray.minSize, kExpandableCallTray.maxSize)),
      size_(collapsed_),
      scroll_(new QScrollArea(this)) {
  setObjectName(QStringLiteral("mobile-call-controls"));
  setAttribute(Qt::WA_StyledBackground, false);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The content may keep the callback longer than the tray lives, so it holds a guarded pointer
  // and does nothing once the tray is gone.
  QPointer<ExpandableCallTray> self(this);
  if (builder) content_ = builder(this, scroll_, [self] {
    if (self) self->toggle();
  });
  if (content_) {
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
  }
  if (parent) parent->installEventFilter(this);
  place();
}

ExpandableCallTray::~ExpandableCallTray() = default;

std::vector<double> ExpandableCallTray::snapSizes() const {
  return {collapsed_, kExpandableCallTray.middleSize, kExpandableCallTray.maxSize};
}

// With a collapsed share of 0.145, a tray let go at 0.30 returns to 0.145 (0.155 away against
// 0.20), while one at 0.35 goes to 0.5.
double ExpandableCallTray::snapped(double size) const {
  double best = collapsed_;
  for (double s : snapSizes())
    if (std::abs(s - size) < std::abs(best - size)) best = s;
  return best;
}

void ExpandableCallTray::jumpTo(double size) {
  const double clamped = std::clamp(size, collapsed_, kExpandableCallTray.maxSize);
  // Stopped before the equality test, so a jump to the current size still ends a running
  // animation. An unchanged size emits no signal.
  if (animation_) animation_->stop();
  if (clamped == size_) return;
  size_ = clamped;
  place();
  emit sizeChanged(size_);
}

bool ExpandableCallTray::animating() const { return animation_ && animation_->running(); }

void ExpandableCallTray::toggle() {
  const double target = size_ >= kExpandableCallTray.middleSize ? collapsed_ : kExpandableCallTray.maxSize;
  animateTo(target);
}

void ExpandableCallTray::animateTo(double target) {
  const int ms = KMotion::of(this);
  if (ms <= 0) {
    jumpTo(target);
    return;
  }
  if (!animation_) {
    animation_ = new ClockAnimation(KivoraContext(this).clock(), this);
    // Sets the size directly instead of through jumpTo, which would stop this very animation on
    // its first tick.
    connect(animation_, &ClockAnimation::ticked, this, [this](double v) {
      size_ = animationFrom_ + (animationTo_ - animationFrom_) * easeOut(v);
      place();
      emit sizeChanged(size_);
    });
  }
  animation_->stop();
  // Starts from the current size, so a toggle in mid-animation turns round from where the tray
  // stands without a leap.
  animationFrom_ = size_;
  animationTo_ = target;
  animation_->start(ms);
}

// The top is the parent's height less the tray's, which keeps the bottom edges together: 800 high
// at 0.5 gives a top of 400 and a height of 400.
void ExpandableCallTray::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const int h = static_cast<int>(std::round(host->height() * size_));
  setGeometry(0, host->height() - h, host->width(), h);
  scroll_->setGeometry(rect());
}

bool ExpandableCallTray::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // The base result is passed on so that the parent still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void ExpandableCallTray::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  if (animation_) animation_->stop();
  // Screen coordinates are used because the tray moves during the drag, which would shift
  // positions measured inside it.
  dragFrom_ = e->globalPosition().y();
  dragStartSize_ = size_;
  e->accept();
}

void ExpandableCallTray::mouseMoveEvent(QMouseEvent* e) {
  QWidget* host = parentWidget();
  if (!dragFrom_ || !host || host->height() <= 0) return QWidget::mouseMoveEvent(e);
  // Upward movement is positive: 80 pixels up in a view 800 high adds 0.1. It is added to the
  // share at the press, not to the last one, so hitting a limit leaves no offset behind.
  const double moved = (*dragFrom_ - e->globalPosition().y()) / host->height();
  jumpTo(dragStartSize_ + moved);
  e->accept();
}

// A press released without moving also comes here, so a tray caught in mid-animation still settles
// on a snap size.
void ExpandableCallTray::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragFrom_) return QWidget::mouseReleaseEvent(e);
  dragFrom_.reset();
  animateTo(snapped(size_));
  e->accept();
}

void ExpandableCallTray::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(KivoraSurfaces::of(this).high);
  const double r = kExpandableCallTray.radius;
  // Only the top corners are round: the tray runs into the view's bottom.
  p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
}

}  // namespace kivora
