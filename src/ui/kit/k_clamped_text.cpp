/*
 * Breaks plain text into lines for a given width and paints them one by one. clampTextLines does
 * all the breaking; painting, the height for a width and the cut test each call it afresh, so they
 * agree as long as they pass the same font, width and limit. Only the tooltip is kept as a derived
 * value, and it is refreshed on a resize and on a new text.
 */
#include "ui/kit/k_clamped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace kivora {

// Empty text gives no lines. A width of zero or less gives the whole text as one entry, neither
// wrapped nor cut.
QStringList clampTextLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (text.isEmpty()) return out;
  if (width <= 0) return {text};
  const QFontMetricsF metrics(font);
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QString& paragraph = paragraphs[p];
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    bool first = true;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      if (maxLines > 0 && out.size() == maxLines - 1) {
        // The last line allowed: whatever remains, on one line.
        QString rest = paragraph.mid(line.textStart());
        for (qsizetype q = p + 1; q < paragraphs.size(); ++q) rest += QLatin1Char(' ') + paragraphs[q];
        rest = rest.trimmed();
        // Later paragraphs call for an ellipsis even where the joined rest fits. With a limit of
        // 2, three paragraphs a, b and c give "a" and then the rest "b c", which is shown as "b c
        // …" when there is room.
        const bool more = p + 1 < paragraphs.size() && !rest.isEmpty();
        if (more || metrics.horizontalAdvance(rest) > width) {
          // Cut so the ellipsis always shows when something was left out.
          QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
          // elidedText leaves a text that fits as it is, so the mark is added by hand and the
          // result elided once more in case the mark made it too wide.
          if (!cut.endsWith(QChar(0x2026))) cut = metrics.elidedText(rest + QStringLiteral(" \u2026"), Qt::ElideRight, width);
          out << cut;
        } else {
          out << rest;
        }
        layout.endLayout();
        return out;
      }
      out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
      first = false;
    }
    if (first) out << QString();
    layout.endLayout();
  }
  return out;
}

KClampedText::KClampedText(QString text, QFont font, Options options, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), options_(std::move(options)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text_);
  setAttribute(Qt::WA_TranslucentBackground);
}

void KClampedText::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  setAccessibleName(text_);
  updateGeometry();
  // Called directly because a new text at an unchanged size brings no resize event, and the
  // tooltip would go on showing the old text. The handler ignores its argument, so null will do.
  resizeEvent(nullptr);
  update();
}

double KClampedText::lineStep() const {
  const QFontMetricsF metrics(font_);
  if (options_.lineHeight <= 0) return metrics.height();
  // A font set in points has no pixel size, so points are converted at 96 dpi: 12 pt is 16 px, and
  // a lineHeight of 1.5 then gives a step of 24.
  const double size = font_.pixelSize() > 0 ? font_.pixelSize() : font_.pointSizeF() * 96.0 / 72.0;
  return std::max(metrics.height() * 0.8, size * options_.lineHeight);
}

QStringList KClampedText::lines() const { return clampTextLines(text_, font_, width(), options_.maxLines); }

// The line counts alone miss a single word wider than the widget: it takes one line with or
// without the limit, so the added ellipsis is what tells. A text that itself ends in an ellipsis
// doesn't count by that sign.
bool KClampedText::clamped() const {
  return clampTextLines(text_, font_, width(), 0).size() > lines().size() ||
         (!lines().isEmpty() && lines().last().endsWith(QChar(0x2026)) && !text_.endsWith(QChar(0x2026)));
}

int KClampedText::heightForWidth(int width) const {
  const qsizetype n = clampTextLines(text_, font_, width, options_.maxLines).size();
  return int(std::ceil(double(n) * lineStep()));
}

QSize KClampedText::sizeHint() const {
  const QFontMetricsF metrics(font_);
  double widest = 0;
  for (const QString& line : text_.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int w = int(std::ceil(widest)) + 1;
  return QSize(w, heightForWidth(width() > 0 ? width() : w));
}

QSize KClampedText::minimumSizeHint() const { return QSize(0, int(std::ceil(lineStep()))); }

void KClampedText::resizeEvent(QResizeEvent*) {
  // Cut or not cut, the tooltip says the whole text only when it is cut.
  setToolTip(clamped() ? text_ : QString());
}

void KClampedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  const KivoraTheme& theme = KivoraTheme::of(this);
  p.setPen(options_.color ? options_.color(theme) : theme.colors.onSurface);
  const QFontMetricsF metrics(font_);
  const double step = lineStep();
  // Spreads the extra line height evenly above and below: a step of 24 with a font height of 18
  // starts the first line at 3.
  double y = (step - metrics.height()) / 2.0;
  for (const QString& line : lines()) {
    p.drawText(QRectF(0, y, width(), metrics.height()), int(options_.alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
               line);
    y += step;
  }
}

}  // namespace kivora
