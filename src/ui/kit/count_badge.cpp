/*
 * Draws a count as a pill with round ends, optionally inside a ring. sizeHint() and paintEvent()
 * use the same text(), font() and ring width, so what is measured is what is drawn; a change to
 * one of these has to reach both.
 */
#include "ui/kit/count_badge.h"

#include <QPainter>
#include <QPainterPath>
#include "ui/design/kivora_theme.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

// Constants rather than theme colours, so the pill looks the same in every theme.
const QColor kAlertFill(0xB3, 0x26, 0x35);
const QColor kPlainFill(0xEF, 0xFF, 0x91);
const QColor kPlainInk(0x10, 0x15, 0x2B);

}  // namespace

KCountBadge::KCountBadge(qint64 count, bool alert, std::optional<QColor> ring, QWidget* parent)
    : QWidget(parent), count_(count), alert_(alert), ring_(ring) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Presses fall through to the widget beneath, so the badge never blocks the control it sits on.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString KCountBadge::text() const { return count_ >= 100 ? QStringLiteral("99+") : QString::number(count_); }

void KCountBadge::setCount(qint64 count, bool alert) {
  if (count == count_ && alert == alert_) return;
  count_ = count;
  alert_ = alert;
  // The width depends on the text, so going from 9 to 10 may need a new layout and not just a
  // repaint.
  updateGeometry();
  update();
}

QFont KCountBadge::font() const {
  QFont f = KivoraTheme::of(this).text.labelSmall.font();
  f.setPixelSize(kBadgeMetrics.countTextSize);
  f.setWeight(QFont::Bold);
  return f;
}

QSize KCountBadge::sizeHint() const {
  const KBadgeMetrics& m = kBadgeMetrics;
  const QFontMetricsF fm(font());
  const double border = ring_ ? m.countRing : 0;
  // The minimum keeps short counts from getting too narrow. For example, a text 12 wide with a
  // padding of 4 gives 20, which wins over a minimum of 16; a text 6 wide gives 14 and is raised
  // to 16.
  const double inner = std::max<double>(m.countMinWidth, fm.horizontalAdvance(text()) + 2 * m.countPadding);
  return QSize(qCeil(inner + 2 * border), qCeil(m.countHeight + 2 * border));
}

void KCountBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KBadgeMetrics& m = kBadgeMetrics;
  QRectF box = rect();
  if (ring_) {
    p.setPen(Qt::NoPen);
    p.setBrush(*ring_);
    // The ring is a full pill painted first; the smaller one drawn over it leaves just the rim
    // visible.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    box = box.adjusted(m.countRing, m.countRing, -m.countRing, -m.countRing);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(alert_ ? kAlertFill : kPlainFill);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setPen(alert_ ? QColor(Qt::white) : kPlainInk);
  p.setFont(font());
  p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace kivora
