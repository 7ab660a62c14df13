/*
 * Wraps a control and lays a ring over it while learningRinged says that the current progress
 * points at its target. refresh() decides this at construction, when the target changes and when
 * deps_.follow calls back. The ring is a child outside the layout, so its geometry and stacking
 * order are kept by hand, both in refresh() and on each resize.
 */
#include "ui/learning/learning_target.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/design/kivora_theme.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

LearningTarget::LearningTarget(LearningDeps deps, QString target, QWidget* content, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), target_(std::move(target)), content_(content) {
  setObjectName(QStringLiteral("LearningTarget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (content_) {
    column->addWidget(content_);
    // The wrapper takes over the content's size policy and passes focus on to it, so a surrounding
    // layout and the keyboard treat it like the control itself.
    setSizePolicy(content_->sizePolicy());
    setFocusProxy(content_);
  }
  ring_ = new LearningRing(this);
  ring_->hide();
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
  refresh();
}

void LearningTarget::setTarget(const QString& target) {
  if (target_ == target) return;
  target_ = target;
  refresh();
}

// isHidden() looks at the ring's own state; isVisible() would also be false while a parent is not
// shown yet.
bool LearningTarget::ringed() const { return !ring_->isHidden(); }

void LearningTarget::refresh() {
  const bool on = learningRinged(deps_.progress(), target_);
  ring_->setObjectName(on ? QStringLiteral("learning-ring-") + target_ : QString());
  ring_->setVisible(on);
  if (on) {
    ring_->setGeometry(rect());
    ring_->raise();
  }
}

QSize LearningTarget::sizeHint() const { return content_ ? content_->sizeHint() : QWidget::sizeHint(); }
QSize LearningTarget::minimumSizeHint() const {
  return content_ ? content_->minimumSizeHint() : QWidget::minimumSizeHint();
}

void LearningTarget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ring_->setGeometry(rect());
  ring_->raise();
}

LearningRing::LearningRing(QWidget* parent) : QWidget(parent) {
  // Clicks fall through to the control below, although the ring covers it completely.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void LearningRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = kLearningMetrics.ringWidth;
  QPen pen(KivoraTheme::of(this).colors.primary, w);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The stroke is centred on its path, so half its width is taken off each side: a 2 px ring is
  // inset by 1 px and fills the outermost 2 px.
  p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), kLearningMetrics.ringRadius,
                    kLearningMetrics.ringRadius);
}

}  // namespace kivora
