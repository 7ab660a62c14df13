/*
 * Draws a menu panel as a rounded card around a scroll area whose column holds the rows, and the
 * divider line used between them. The constructor fixes the width and hands the rows to the
 * column; sizeHint then asks for the column's height up to the limit from setMaximumPanelHeight,
 * and resizeEvent fits the scroll area inside the outline. The scroll area and the column stay
 * transparent so that the card painted by paintEvent shows through.
 */
#include "ui/kit/k_menu_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include "ui/kit/k_menu_colors.h"

namespace kivora {

KMenuPanel::KMenuPanel(QList<QWidget*> children, int width, int padding, QWidget* parent)
    : QWidget(parent), width_(width) {
  setObjectName(QStringLiteral("kivora-menu-panel"));
  setAttribute(Qt::WA_TranslucentBackground);
  const KMenuMetrics& m = kMenuMetrics;
  auto* shadow = new QGraphicsDropShadowEffect(this);
  QColor ink(0, 0, 0);
  ink.setAlphaF(static_cast<float>(m.shadowOpacity));
  shadow->setColor(ink);
  shadow->setOffset(0, m.shadowOffset);
  shadow->setBlurRadius(m.shadowBlur);
  setGraphicsEffect(shadow);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  content_ = new QWidget;
  content_->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(0);
  // Null entries are skipped; addWidget makes content_ the parent of the others, so the panel owns
  // its rows.
  for (QWidget* child : children)
    if (child) column->addWidget(child);
  column->addStretch(0);
  scroll_->setWidget(content_);
  setFixedWidth(width_);
}

void KMenuPanel::setMaximumPanelHeight(int height) {
  maxHeight_ = std::max(0, height);
  updateGeometry();
}

QSize KMenuPanel::sizeHint() const {
  // The 2 makes up for the one-pixel inset at top and bottom in resizeEvent: rows 300 tall ask for
  // 302, or for 200 and a scroll bar when maxHeight_ is 200.
  const int h = content_->sizeHint().height() + 2;
  return QSize(width_, std::min(h, maxHeight_));
}

void KMenuPanel::resizeEvent(QResizeEvent*) { scroll_->setGeometry(rect().adjusted(1, 1, -1, -1)); }

void KMenuPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KMenuColors colors = KMenuColors::of(this);
  const double r = kMenuMetrics.panelRadius;
  QPainterPath shape;
  // Half a pixel inwards, so the one-pixel outline covers whole pixels and is not cut off at the
  // widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  p.fillPath(shape, colors.background);
  p.setPen(QPen(colors.border, 1));
  p.drawPath(shape);
}

KMenuDivider::KMenuDivider(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QSize KMenuDivider::sizeHint() const {
  // The line's one pixel plus a margin above and below: a margin of 4 gives a height of 9.
  return QSize(2 * kMenuMetrics.dividerMargin, 2 * kMenuMetrics.dividerMargin + 1);
}

void KMenuDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int m = kMenuMetrics.dividerMargin;
  p.fillRect(QRect(m, m, width() - 2 * m, 1), KMenuColors::of(this).border);
}

}  // namespace kivora
