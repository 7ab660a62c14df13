/*
 * Paints a rounded translucent plate with a centred icon and, while focused, a white ring;
 * QAbstractButton supplies the press handling. The look sets the widget's fixed size, so setLook
 * sizes it anew while setIcon only repaints.
 */
#include "ui/call/call_overlay_button.h"

#include <QPainter>
#include <QtMath>

#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

CallOverlayButton::CallOverlayButton(KIconData icon, QString label, std::function<void()> action,
                                     CallOverlayButtonLook look, QWidget* parent)
    : QAbstractButton(parent), look_(look) {
  setIcon(std::move(icon), std::move(label));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  // An empty action stays unconnected, since calling an empty std::function throws.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void CallOverlayButton::setIcon(KIconData icon, QString label) {
  icon_ = std::move(icon);
  setToolTip(label);
  setAccessibleName(label);
  update();
}

void CallOverlayButton::setLook(CallOverlayButtonLook look) {
  look_ = look;
  setFixedSize(sizeHint());
  update();
}

// Rounds up, so a look of 47.5 gives a 48 pixel square.
QSize CallOverlayButton::sizeHint() const { return QSize(qCeil(look_.size), qCeil(look_.size)); }

void CallOverlayButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor plate(Qt::black);
  plate.setAlphaF(static_cast<float>(look_.plateOpacity));
  p.setBrush(plate);
  p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
  const double s = look_.iconSize;
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  KAdaptiveIcon::paint(p, box, icon_, Qt::white, this);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    // Inset by 1, half the pen's width of 2, so the ring's outer edge meets the widget's edge and
    // isn't clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), look_.radius, look_.radius);
  }
}

}  // namespace kivora
