/*
 * Wraps one child and plays a single fade and rise on it. The first show event starts the
 * animation, and its ticks run place(), which turns the progress into opacity and a vertical
 * offset. Size questions go to the child, so the wrapper fits a layout as the child would.
 */
#include "ui/layout/k_entrance.h"

#include <QGraphicsOpacityEffect>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

KEntrance::KEntrance(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), fade_(nullptr), anim_(new ClockAnimation(KivoraContext(parent).clock(), this)) {
  if (child_) {
    child_->setParent(this);
    fade_ = new QGraphicsOpacityEffect(child_);
    fade_->setOpacity(0);
    child_->setGraphicsEffect(fade_);
    setSizePolicy(child_->sizePolicy());
  }
  connect(anim_, &ClockAnimation::ticked, this, [this] { place(); });
  connect(anim_, &ClockAnimation::finished, this, [this] {
    // A finished entrance leaves no effect behind: the child paints as usual.
    if (child_) child_->setGraphicsEffect(nullptr);
    // Removing the effect deletes it, so the pointer is cleared before place() could write to it.
    fade_ = nullptr;
    place();
  });
}

double KEntrance::progress() const { return anim_->value(); }
double KEntrance::childOpacity() const { return easeOutCubic(progress()); }
// Half way, the curve gives 1 - 0.5 * 0.5 * 0.5 = 0.875, which leaves 6 * 0.125 = 0.75 pixels to
// rise.
double KEntrance::childOffset() const { return riseDistance * (1 - easeOutCubic(progress())); }

void KEntrance::showEvent(QShowEvent*) {
  if (started_) return;
  started_ = true;
  anim_->start(KMotion::of(this));
}

void KEntrance::resizeEvent(QResizeEvent*) { place(); }

void KEntrance::place() {
  if (!child_) return;
  if (fade_) fade_->setOpacity(childOpacity());
  child_->setGeometry(0, qRound(childOffset()), width(), height());
}

QSize KEntrance::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }
QSize KEntrance::minimumSizeHint() const { return child_ ? child_->minimumSizeHint() : QSize(); }
bool KEntrance::hasHeightForWidth() const { return child_ && child_->hasHeightForWidth(); }
int KEntrance::heightForWidth(int w) const { return child_ ? child_->heightForWidth(w) : -1; }

}  // namespace kivora
