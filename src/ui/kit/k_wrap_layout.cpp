/*
 * Wraps items into rows with a single routine, arrange, which either measures or places.
 * heightForWidth runs it dry and setGeometry runs it for real, so the promised height and the rows
 * placed follow the same breaks. The layout owns its items and deletes them when it goes.
 */
#include "ui/kit/k_wrap_layout.h"

#include <QWidget>

namespace kivora {

KWrapLayout::KWrapLayout(int spacing, QWidget* parent) : KWrapLayout(spacing, spacing, parent) {}

KWrapLayout::KWrapLayout(int columnGap, int rowGap, QWidget* parent)
    : QLayout(parent), columnGap_(columnGap), rowGap_(rowGap) {
  setContentsMargins(0, 0, 0, 0);
}

KWrapLayout::~KWrapLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void KWrapLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* KWrapLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* KWrapLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int KWrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The widest and the tallest item set the minimum, not their sum, since each item can have a row
// to itself.
QSize KWrapLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize KWrapLayout::sizeHint() const {
  // One row of everything: the width it would like.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    if (width > 0) width += columnGap_;
    width += item->sizeHint().width();
    height = qMax(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void KWrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int KWrapLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // A row's items, placed once the row is full: centred or right-aligned
  // rows move by what the row leaves free.
  struct Placed {
    QLayoutItem* item;
    QRect at;
  };
  QList<Placed> row;
  const auto finishRow = [&](int rowRight) {
    if (!apply || row.isEmpty()) return;
    // QRect::right() is the last pixel inside, on both sides of this subtraction: an area ending
    // at 99 and a row ending at 79 leave 20, so a centred row moves by 10.
    const int free = qMax(0, area.right() - rowRight);
    int shift = 0;
    if (alignment() & Qt::AlignHCenter) shift = free / 2;
    else if (alignment() & Qt::AlignRight) shift = free;
    for (const Placed& p : row) p.item->setGeometry(p.at.translated(shift, 0));
    row.clear();
  };
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  int rowRight = area.x() - 1;
  bool any = false;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The first test keeps an item too wide for any row from leaving an empty row before it. In a
    // width of 100 with a gap of 10, an item of 30 after one of 60 ends exactly at 100 and stays;
    // one of 31 wraps.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      finishRow(rowRight);
      x = area.x();
      y += rowHeight + rowGap_;
      rowHeight = 0;
    }
    // An item wider than the row is given the row's width.
    const QRect at(QPoint(x, y), QSize(qMin(hint.width(), area.width()), hint.height()));
    if (apply) row.append({item, at});
    rowRight = at.right();
    x += hint.width() + columnGap_;
    rowHeight = qMax(rowHeight, hint.height());
    any = true;
  }
  // The last row has no following item to finish it.
  finishRow(rowRight);
  const QMargins m = contentsMargins();
  // y already includes the top margin, so that is added separately just when nothing was placed.
  return (any ? y + rowHeight - rect.y() : 0) + m.bottom() + (any ? 0 : m.top());
}

}  // namespace kivora
