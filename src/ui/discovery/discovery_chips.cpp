/*
 * Draws and operates a row of chips as one widget, with no child widgets for the chips. The
 * rectangles are computed afresh by layoutChips whenever they are needed, and painting, hit
 * testing and the size hint all use that one result, so they can't disagree. Keys and clicks both
 * end in choose, which updates the state, repaints and then tells the owner; setSelected changes
 * the state without telling it. The values and labels are parallel lists and must have the same
 * length and order.
 */
#include "ui/discovery/discovery_chips.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/discovery/discovery_metrics.h"

namespace kivora {

namespace {

constexpr int kDiscoveryChipHeight = 32;
constexpr int kDiscoveryChipPadding = 14;

}  // namespace

DiscoveryChips::DiscoveryChips(QStringList values, QStringList labels, QString selected,
                               std::function<void(QString)> onChoose, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), labels_(std::move(labels)), onChoose_(std::move(onChoose)) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  // An unknown value gives index -1, which becomes 0, so the first chip starts as the chosen one.
  current_ = std::max(0, int(values_.indexOf(selected)));
  setAccessibleName(labels_.value(current_));
}

// The way for the owner to push a value in: onChoose_ isn't called, so this can't loop back to the
// caller. An unknown value leaves the choice as it was.
void DiscoveryChips::setSelected(const QString& value) {
  const int index = int(values_.indexOf(value));
  if (index < 0 || index == current_) return;
  current_ = index;
  setAccessibleName(labels_.value(current_));
  update();
}

QList<QRect> DiscoveryChips::layoutChips() const {
  QList<QRect> out;
  const QFontMetrics fm(KivoraTheme::of(this).text.labelLarge.font());
  const int gap = int(kDiscoveryMetrics.chipSpacing);
  int x = 0;
  for (const QString& label : labels_) {
    // A label 40 pixels wide gives a chip of 40 + 2 * 14 = 68, and the next chip starts at 68 plus
    // the gap.
    const int w = fm.horizontalAdvance(label) + 2 * kDiscoveryChipPadding;
    out << QRect(x, (height() - kDiscoveryChipHeight) / 2, w, kDiscoveryChipHeight);
    x += w + gap;
  }
  return out;
}

// An index outside the row gives a null rectangle instead of failing.
QRect DiscoveryChips::chipRect(int index) const { return layoutChips().value(index); }

QSize DiscoveryChips::sizeHint() const {
  const QList<QRect> chips = layoutChips();
  // QRect::right() is left + width - 1, hence the added one. The 8 extra pixels of height leave 4
  // above and below the centred chips.
  return QSize(chips.isEmpty() ? 0 : chips.last().right() + 1, kDiscoveryChipHeight + 8);
}

// The zero width lets a layout make the row narrower than its chips; those past the edge are then
// cut off.
QSize DiscoveryChips::minimumSizeHint() const { return QSize(0, kDiscoveryChipHeight + 8); }

// Choosing the current chip again still calls onChoose_, for example Left on the first chip. The
// callback comes last, so selected() already returns the new value when it runs.
void DiscoveryChips::choose(int index) {
  if (index < 0 || index >= values_.size()) return;
  current_ = index;
  setAccessibleName(labels_.value(current_));
  update();
  if (onChoose_) onChoose_(values_[index]);
}

void DiscoveryChips::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  p.setFont(theme.text.labelLarge.font());
  const QList<QRect> chips = layoutChips();
  for (int i = 0; i < chips.size(); ++i) {
    // The half pixel inset centres a one pixel outline on whole pixels, which keeps its straight
    // edges sharp.
    const QRectF box = QRectF(chips[i]).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    const bool chosen = i == current_;
    p.fillPath(path, chosen ? surfaces.selected : surfaces.base);
    p.setPen(QPen(chosen && hasFocus() ? theme.colors.primary : surfaces.line, chosen && hasFocus() ? 2 : 1));
    p.drawPath(path);
    p.setPen(chosen ? theme.colors.primary : theme.colors.onSurface);
    p.drawText(box, Qt::AlignCenter, labels_[i]);
  }
}

void DiscoveryChips::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
      choose(std::max(0, current_ - 1));
      return;
    case Qt::Key_Right:
      // With an empty row this yields -1, which choose rejects.
      choose(std::min(int(values_.size()) - 1, current_ + 1));
      return;
    case Qt::Key_Home:
      choose(0);
      return;
    case Qt::Key_End:
      choose(int(values_.size()) - 1);
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void DiscoveryChips::mouseReleaseEvent(QMouseEvent* e) {
  const QList<QRect> chips = layoutChips();
  for (int i = 0; i < chips.size(); ++i)
    if (chips[i].contains(e->position().toPoint())) {
      choose(i);
      return;
    }
  QWidget::mouseReleaseEvent(e);
}

}  // namespace kivora
