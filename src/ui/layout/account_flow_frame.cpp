#include "ui/layout/account_flow_frame.h"

#include <QVBoxLayout>
#include "ui/design/kivora_theme.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

QString minimumTargetStyleSheet(int side) {
  // Filled, outlined and text buttons are QPushButtons, icon buttons
  // QToolButtons. The minimum bounds the content box; padding and border
  // come on top, so every target ends at least this large.
  return QStringLiteral("QPushButton, QToolButton { min-width: %1px; min-height: %1px; }").arg(side);
}

AccountFlowFrame::AccountFlowFrame(const QString& titleKey, const QList<QWidget*>& children, QWidget* parent)
    : QWidget(parent), largeTargets_(KivoraTheme::of(parent).mobileMarker) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  PageFrame::Options o;
  o.maxWidth = 1100;
  o.showTitle = true;
  frame_ = new PageFrame(titleKey, children, o, this);
  l->addWidget(frame_);
  if (largeTargets_) setStyleSheet(minimumTargetStyleSheet(phoneTarget));
}

}  // namespace kivora
