/*
 * Paints a rounded label whose size follows its text. The same labelFont() serves measuring and
 * painting, so the text fits the box that sizeHint() asks for.
 */
#include "ui/people/profile_tag.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/kivora_context.h"
#include "ui/people/profile_metrics.h"

namespace kivora {

ProfileTag::ProfileTag(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The new text may be wider, so the layout is told as well as the painter.
void ProfileTag::setText(QString text) {
  text_ = std::move(text);
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QFont ProfileTag::labelFont() const {
  QFont f = font();
  f.setPixelSize(int(kProfileTag.text));
  f.setWeight(QFont::DemiBold);
  return f;
}

// With an advance of 40 and an inset of 8, the width is 40 + 2 * 8 = 56.
QSize ProfileTag::sizeHint() const {
  const QFontMetrics fm(labelFont());
  return {fm.horizontalAdvance(text_) + 2 * kProfileTag.insetH, fm.height() + 2 * kProfileTag.insetV};
}

void ProfileTag::paintEvent(QPaintEvent*) {
  const KColorScheme& c = KivoraContext(this).colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kProfileTag.radius, kProfileTag.radius);
  p.fillPath(shape, c.secondaryContainer);
  p.setPen(c.onSecondaryContainer);
  p.setFont(labelFont());
  p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace kivora
