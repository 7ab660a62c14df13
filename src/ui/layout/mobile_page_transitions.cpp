/*
 * Drives a stack of pages from one animation value, where 0 puts the upper page fully to the right
 * and 1 puts it in place. Push, pop and the edge drag each record the two moving pages and the
 * direction; place() turns the value into geometry and finish() settles the pages at rest. A
 * removed page leaves pages_ before its slide ends, so current() already names the page below. A
 * running slide is finished before another begins, since the state holds a single pair.
 */
#include "ui/layout/mobile_page_transitions.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

int MobilePageTransitionsBuilder::duration(const QWidget* context) { return KMotion::of(context, durationMs); }

// The slide decelerates into place like the platform's own page slide.
double MobilePageTransitionsBuilder::incomingOffset(double t, double width) { return width * (1 - easeOutCubic(t)); }

// For a 360 px page this runs from 0 at t = 0 to -120 at t = 1, so the lower page travels a third
// as far as the upper one.
double MobilePageTransitionsBuilder::outgoingOffset(double t, double width) { return -width / 3 * easeOutCubic(t); }

KPageStack::KPageStack(QWidget* parent)
    : QWidget(parent), edge_(new QWidget(this)), anim_(new ClockAnimation(KivoraContext(parent).clock(), this)) {
  connect(anim_, &ClockAnimation::ticked, this, [this] { place(); });
  connect(anim_, &ClockAnimation::finished, this, [this] { finish(); });
  // A transparent strip over the pages' left edge takes the back swipe.
  edge_->setAttribute(Qt::WA_NoSystemBackground);
  edge_->installEventFilter(this);
  edge_->hide();
}

void KPageStack::updateEdge() {
  const bool swipe =
      pages_.size() > 1 && KivoraTheme::of(this).mobileMarker && MobilePageTransitionsBuilder::duration(this) > 0;
  edge_->setGeometry(0, 0, edgeWidth, height());
  edge_->setVisible(swipe);
  // Pages are raised when pushed, which would leave the strip beneath them.
  if (swipe) edge_->raise();
}

bool KPageStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edge_ && edgeEvent(event)) return true;
  return QWidget::eventFilter(watched, event);
}

bool KPageStack::edgeEvent(QEvent* event) {
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (!mouse || pages_.size() < 2) return false;
  const double x = mapFromGlobal(mouse->globalPosition()).x();
  // At least 1, because the pull is divided by it below.
  const int w = qMax(1, width());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return false;
      if (transitioning()) finish();
      dragging_ = true;
      dragStartX_ = x;
      incoming_ = pages_.at(pages_.size() - 2);
      outgoing_ = pages_.last();
      popping_ = true;
      incoming_->show();
      outgoing_->raise();
      edge_->raise();
      anim_->setValue(1);
      return true;
    // With w = 400 and a pull of 50 px the share is 0.125, its cube root 0.5 and the value 0.5;
    // incomingOffset() then gives 400 * 0.125 = 50 px again.
    case QEvent::MouseMove:
      if (!dragging_) return false;
      // The page follows the finger: the value whose eased offset is the
      // distance pulled (1 is in place, 0 gone to the right).
      anim_->setValue(1 - std::cbrt(std::clamp((x - dragStartX_) / w, 0.0, 1.0)));
      return true;
    case QEvent::MouseButtonRelease: {
      if (!dragging_) return false;
      dragging_ = false;
      const double pulled = (x - dragStartX_) / w;
      const int ms = MobilePageTransitionsBuilder::duration(this);
      if (pulled > 1.0 / 3.0) {
        // The page is out of pages_ from here on; outgoing_ keeps it until finish() deletes it.
        // Pulled halfway with ms at 240, it has 120 ms left to slide.
        pages_.removeLast();
        emit currentChanged(current());
        anim_->reverse(qRound(ms * (1 - pulled)));
      } else {
        // Back into place: the push's end, with nothing left to remove.
        popping_ = false;
        // With popping_ now false, place() takes incoming_ as the upper page and finish() hides
        // outgoing_, so the swap keeps the dragged page on top and the one below undeleted.
        std::swap(incoming_, outgoing_);
        anim_->start(qRound(ms * pulled), anim_->value());
      }
      return true;
    }
    default:
      return false;
  }
}

bool KPageStack::transitioning() const { return anim_->running(); }
double KPageStack::progress() const { return anim_->value(); }

void KPageStack::push(QWidget* page) {
  if (!page) return;
  if (transitioning()) finish();
  QWidget* below = current();
  page->setParent(this);
  pages_ << page;
  page->show();
  page->raise();
  start(page, below, false);
  emit currentChanged(page);
}

bool KPageStack::pop() {
  if (pages_.size() < 2) return false;
  if (transitioning()) finish();
  // Taken off first, so current() gives the page below, which the size check guarantees.
  QWidget* leaving = pages_.takeLast();
  QWidget* below = current();
  below->show();
  leaving->raise();
  start(below, leaving, true);
  emit currentChanged(below);
  return true;
}

void KPageStack::start(QWidget* incoming, QWidget* outgoing, bool popping) {
  incoming_ = incoming;
  outgoing_ = outgoing;
  popping_ = popping;
  // Only the phone variant slides; the desktop shows the page at once.
  const int ms = KivoraTheme::of(this).mobileMarker ? MobilePageTransitionsBuilder::duration(this) : 0;
  if (!outgoing) {
    anim_->stop();
    finish();
    return;
  }
  // A pop plays the push backwards: the leaving page slides out to the
  // right and the page below returns from the left.
  if (popping) {
    anim_->setValue(1);
    anim_->reverse(ms);
  } else {
    anim_->start(ms);
  }
}

void KPageStack::place() {
  const double t = anim_->value();
  const int w = width();
  QWidget* top = popping_ ? outgoing_.data() : incoming_.data();
  QWidget* under = popping_ ? incoming_.data() : outgoing_.data();
  if (top) top->setGeometry(qRound(MobilePageTransitionsBuilder::incomingOffset(t, w)), 0, w, height());
  if (under) under->setGeometry(qRound(MobilePageTransitionsBuilder::outgoingOffset(t, w)), 0, w, height());
}

void KPageStack::finish() {
  anim_->stop();
  // After a pop the old page is no longer in pages_ and is deleted here; after a push the covered
  // page stays in pages_ and is just hidden, ready for a later pop to show it.
  if (popping_ && outgoing_)
    outgoing_->deleteLater();
  else if (outgoing_)
    outgoing_->hide();
  outgoing_ = nullptr;
  incoming_ = nullptr;
  for (QWidget* p : pages_) p->setGeometry(rect());
  if (QWidget* top = current()) {
    top->show();
    top->raise();
  }
  updateEdge();
}

void KPageStack::resizeEvent(QResizeEvent*) {
  if (transitioning())
    place();
  else
    for (QWidget* p : pages_) p->setGeometry(rect());
  updateEdge();
}

}  // namespace kivora
