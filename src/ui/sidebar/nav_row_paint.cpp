/*
 * Prepares a navigation row's label and icon so that repaints can reuse them.
 * NavLabelLayout::prepare wraps the text and stores the lines, and its paint draws them with the
 * font and heights kept from that call, so prepare has to run first. NavIconPixmap::paint checks
 * its cache and draws in one call.
 */
#include "ui/sidebar/nav_row_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>
#include <cmath>

#include "ui/kit/k_adaptive_icon.h"
#include "ui/sidebar/sidebar_metrics.h"

namespace kivora {

QStringList wrappedLabelLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return {text};
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last permitted line takes the whole remaining text, not just the part that wrapped here,
    // so the ellipsis shows that more follows. Text that fits comes back uncut.
    if (maxLines > 0 && out.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

void NavLabelLayout::prepare(const QString& text, const QFont& font, double width, int maxLines) {
  if (valid_ && width == width_ && maxLines == maxLines_ && text == text_ && font == font_) return;
  valid_ = true;
  text_ = text;
  font_ = font;
  width_ = width;
  maxLines_ = maxLines;
  ++layouts_;
  const QFontMetricsF fm(font);
  textHeight_ = fm.height();
  lineHeight_ = fm.height() * kNavRowMetrics.lineHeight / 1.15;
  lines_.clear();
  for (const QString& line : wrappedLabelLines(text, font, width, maxLines)) {
    QStaticText s(line);
    s.setTextFormat(Qt::PlainText);
    s.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laying the text out here spares paint that work, as long as paint sets this same font on the
    // painter.
    s.prepare(QTransform(), font);
    lines_ << s;
  }
}

void NavLabelLayout::paint(QPainter& p, double left, double top, const QColor& color) const {
  p.setFont(font_);
  p.setPen(color);
  // Centred in its line as a single line of text in that height would be.
  double y = top + (lineHeight_ - textHeight_) / 2.0;
  for (const QStaticText& line : lines_) {
    p.drawStaticText(QPointF(left, y), line);
    y += lineHeight_;
  }
}

void NavIconPixmap::paint(QPainter& p, const QRectF& box, const KIconData& icon, const QColor& color,
                          const QWidget* context, bool filledForm) {
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // filledForm serves here as part of the cache key; the drawing itself is given the context
  // instead.
  if (pixmap_.isNull() || icon != icon_ || color != color_ || box.size() != size_ || ratio != ratio_ ||
      filledForm != filledForm_) {
    icon_ = icon;
    color_ = color;
    size_ = box.size();
    ratio_ = ratio;
    filledForm_ = filledForm;
    // Sized in device pixels, rounded up and at least 1: a box 20 wide at ratio 1.5 gives 30.
    // Setting the ratio on the pixmap lets the painter below work in the box's own units.
    pixmap_ = QPixmap(qMax(1, int(std::ceil(box.width() * ratio))), qMax(1, int(std::ceil(box.height() * ratio))));
    pixmap_.setDevicePixelRatio(ratio);
    pixmap_.fill(Qt::transparent);
    QPainter q(&pixmap_);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::TextAntialiasing);
    KAdaptiveIcon::paint(q, QRectF(QPointF(0, 0), box.size()), icon, color, context);
  }
  p.drawPixmap(box.topLeft(), pixmap_);
}

}  // namespace kivora
