#include "ui/layout/account_flow_frame.h"

#include <QVBoxLayout>
#include "ui/design/kivora_theme.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

QString minimumTargetStyleSheet(int side, const KComponentMetrics& m) {
  // Filled, outlined and text buttons are QPushButtons, icon buttons
  // QToolButtons. A sheet's minimum bounds the content box, so the padding
  // comes off first and the whole target ends at `side`.
  const int buttonHeight = qMax(0, side - qRound(2 * m.filledPadV));
  const int buttonWidth = qMax(0, side - qRound(2 * m.filledPadH));
  const int icon = qMax(0, side - qRound(2 * m.iconButtonPad));
  return QStringLiteral(
             "QPushButton { min-width: %1px; min-height: %2px; }"
             " QToolButton { min-width: %3px; min-height: %3px; }")
      .arg(buttonWidth)
      .arg(buttonHeight)
      .arg(icon);
}

AccountFlowFrame::AccountFlowFrame(const QString& titleKey, const QList<QWidget*>& children, QWidget* parent)
    : QWidget(parent), largeTargets_(KivoraTheme::of(parent).mobileMarker) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  PageFrame::Options o;
  o.maxWidth = kAccountFlowMetrics.maxWidth;
  o.showTitle = true;
  frame_ = new PageFrame(titleKey, children, o, this);
  l->addWidget(frame_);
  if (largeTargets_) setStyleSheet(minimumTargetStyleSheet(phoneTarget, KivoraTheme::of(parent).components));
}

}  // namespace kivora
