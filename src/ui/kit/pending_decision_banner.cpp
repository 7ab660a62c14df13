/*
 * Shows a painted text strip that works as one large button. The constructor stores the text and
 * the callback; a left click or an activation key then runs the callback, if there is one. The
 * first show that comes from the program also raises one accessibility alert. sizeHint and
 * paintEvent use the same font and vertical padding, so they must change together.
 */
#include "ui/kit/pending_decision_banner.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>

#include "ui/design/kivora_theme.h"
#include "ui/kit/k_accessible.h"

namespace kivora {

namespace {

const QColor kDecisionFill(0xF3, 0xC9, 0x69);
const QColor kDecisionInk(0x1C, 0x28, 0x45);

}  // namespace

PendingDecisionBanner::PendingDecisionBanner(QString text, std::function<void()> action, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), action_(std::move(action)) {
  setObjectName(QStringLiteral("pendingDecisionBanner"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PendingDecisionBanner::showEvent(QShowEvent* e) {
  // Spontaneous show events come from the window system, such as a restored window, and must not
  // count as a first appearance.
  QWidget::showEvent(e);
  // Announced once it is on screen, placed where a reader can find it: an
  // alert sent before that reaches nobody.
  if (announced_ || e->spontaneous()) return;
  announced_ = true;
  ++announcements_;
  announceAlert(this);
}

QSize PendingDecisionBanner::sizeHint() const {
  const KPendingDecisionMetrics& m = kPendingDecisionMetrics;
  QFont f = KivoraTheme::of(this).text.bodyMedium.withWeight(600).font();
  const int line = QFontMetrics(f).height();
  // With a 20 pixel line, 20 + 16 = 36 is raised to 44; a 30 pixel line gives 46.
  return QSize(200, qMax(m.minHeight, line + 2 * m.paddingV));
}

void PendingDecisionBanner::paintEvent(QPaintEvent*) {
  const KPendingDecisionMetrics& m = kPendingDecisionMetrics;
  QPainter p(this);
  p.fillRect(rect(), kDecisionFill);
  p.setPen(kDecisionInk);
  p.setFont(KivoraTheme::of(this).text.bodyMedium.withWeight(600).font());
  p.drawText(rect().adjusted(m.paddingH, m.paddingV, -m.paddingH, -m.paddingV),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
}

void PendingDecisionBanner::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing outside the banner cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_) action_();
}

void PendingDecisionBanner::keyPressEvent(QKeyEvent* e) {
  // Auto-repeat is left out so that holding a key runs the action once.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !e->isAutoRepeat()) {
    if (action_) action_();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace kivora
