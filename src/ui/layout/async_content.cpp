/*
 * Swaps a single child view as a load moves from pending to failed, empty or loaded. Each start
 * takes a new generation number, which the derived class hands back through current() so that an
 * overtaken result can be dropped. begin() calls the pure virtual startLoad(), so it must be run
 * by a derived constructor, not by this one.
 */
#include "ui/layout/async_content.h"

#include <QVBoxLayout>
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_button.h"
#include "ui/layout/k_spinner.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

AsyncContentBase::AsyncContentBase(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void AsyncContentBase::begin() {
  ++generation_;
  ++loads_;
  auto* holder = new QWidget(this);
  auto* l = new QVBoxLayout(holder);
  const int margin = kAsyncContentMetrics.pendingMargin;
  l->setContentsMargins(margin, margin, margin, margin);
  l->addWidget(new KSpinner(holder), 0, Qt::AlignCenter);
  // The spinner goes in before the load starts, because a load that finishes at once would
  // otherwise have its view replaced by the spinner.
  setContent(holder, Phase::pending);
  startLoad(generation_);
}

void AsyncContentBase::retry() { begin(); }

void AsyncContentBase::showFailed() {
  auto* action = new KButton(QStringLiteral("retry"), [this] { retry(); });
  EmptyState::Options o;
  o.mood = QStringLiteral("thinking");
  o.compact = true;
  o.action = action;
  setContent(new EmptyState(QStringLiteral("error"), QStringLiteral("emptyBody"), o, this), Phase::failed);
}

void AsyncContentBase::showEmpty() {
  EmptyState::Options o;
  o.mood = QStringLiteral("thinking");
  o.compact = true;
  setContent(new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"), o, this), Phase::empty);
}

void AsyncContentBase::showBuilt(QWidget* view) { setContent(view, Phase::loaded); }

void AsyncContentBase::setContent(QWidget* view, Phase phase) {
  if (content_) {
    // The retry button that asked for this may still be on the stack.
    content_->hide();
    content_->deleteLater();
  }
  content_ = view;
  phase_ = phase;
  // A builder may return null: the control is then left blank, yet the phase still changes and is
  // announced.
  if (view) {
    view->setParent(this);
    layout_->addWidget(view);
    view->show();
  }
  emit phaseChanged(phase);
}

}  // namespace kivora
