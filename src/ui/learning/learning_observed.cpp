/*
 * Wraps a page's content, puts the learning banner above it and records the steps that seeing the
 * page completes. refresh() compares the progress with what observing this page would make of it;
 * if more is completed, it stores both and asks for a frame. saveAfterFrame() then checks that
 * nothing has changed since and saves.
 */
#include "ui/learning/learning_observed.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/async/frame_scheduler.h"
#include "ui/learning/learning_banner.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

LearningObserved::LearningObserved(LearningDeps deps, QString page, QString section, bool guideOpen,
                                   QWidget* content, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      page_(std::move(page)),
      section_(std::move(section)),
      guideOpen_(guideOpen),
      content_(content) {
  setObjectName(QStringLiteral("LearningObserved"));
  setProperty("page", page_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bannerArea_ = new QScrollArea(this);
  bannerArea_->setObjectName(QStringLiteral("learningBannerArea"));
  bannerArea_->setFrameShape(QFrame::NoFrame);
  bannerArea_->setWidgetResizable(true);
  bannerArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bannerArea_->viewport()->setAutoFillBackground(false);
  banner_ = new LearningBanner(deps_);
  banner_->setContentsMargins(kLearningMetrics.bannerInset, kLearningMetrics.bannerInset,
                              kLearningMetrics.bannerInset, kLearningMetrics.bannerInset);
  bannerArea_->setWidget(banner_);
  column->addWidget(bannerArea_);
  if (content_) {
    content_->setParent(this);
    column->addWidget(content_, 1);
  }
  // Without a clock there is no frame to wait for, so nothing is observed or saved, though the
  // banner still works.
  if (deps_.clock) {
    frames_ = std::make_unique<FrameScheduler>(*deps_.clock);
    slot_ = frames_->add([this] { saveAfterFrame(); });
  }
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
  refresh();
}

LearningObserved::~LearningObserved() {
  // A save scheduled for the frame after this page dies is dropped.
  if (frames_) frames_->clear();
}

void LearningObserved::setGuideOpen(bool open) {
  if (guideOpen_ == open) return;
  guideOpen_ = open;
  refresh();
}

// Asks for the explicit hidden flag, so the answer is right even before the page itself is on
// screen.
bool LearningObserved::showsBanner() const { return !bannerArea_->isHidden(); }

void LearningObserved::refresh() {
  const LearningProgress p = deps_.progress();
  const LearningProgress o = p.observe(guideOpen_, page_, section_);
  const QString signature = learningObservationSignature(deps_.userId(), deps_.family(), page_, section_, guideOpen_, p,
                                                         deps_.retry());
  // Schedules only real gains, say 3 steps completed where 2 were, and not one already handed to a
  // save. retry() is part of the signature's input, so a new value there lets the same observation
  // be tried again.
  if (frames_ && !deps_.saving() && o.completed() > p.completed() && signature != lastSaved_) {
    pending_ = Seen{deps_.userId(), deps_.family(), p, o, signature};
    frames_->request(slot_);
  }
  const bool banner = learningObservedBanner(p, deps_.scene(), page_, section_);
  bannerArea_->setVisible(banner);
  if (banner) {
    banner_->refresh();
    // The banner gets at most 34% of the height and scrolls beyond that: 204 of 600 pixels.
    bannerArea_->setMaximumHeight(static_cast<int>(height() * kLearningMetrics.bannerHeightShare));
  }
}

void LearningObserved::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  bannerArea_->setMaximumHeight(static_cast<int>(e->size().height() * kLearningMetrics.bannerHeightShare));
}

void LearningObserved::saveAfterFrame() {
  if (!pending_) return;
  // Taken out before the checks, so a refused observation isn't left for a later frame; the next
  // refresh() can make a new one.
  const Seen seen = *std::exchange(pending_, std::nullopt);
  if (!isVisible()) return;
  if (deps_.userId() != seen.userId || deps_.family() != seen.family || deps_.page() != page_) return;
  if (page_ == QLatin1String("settings") && deps_.settingsTab() != section_) return;
  if (deps_.saving()) return;
  // The save writes the whole progress computed from before. If the progress has changed since,
  // saving it would overwrite that change.
  if (deps_.progress().toJson() != seen.before.toJson()) return;
  // Set before the save starts, so refreshes during it, or after a failure, don't schedule the
  // same observation over and over.
  lastSaved_ = seen.signature;
  // A failure shows in the mission card (learningSaveFailed), not here.
  detach(deps_.save(seen.after), "learning observation");
}

}  // namespace kivora
