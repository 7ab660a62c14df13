/*
 * Wraps items into lines by their size hints. One routine, arrange(), does the wrapping both for
 * heightForWidth(), which only measures, and for setGeometry(), which also places the items, so
 * the height promised and the height used agree. The layout owns its items until takeAt() hands
 * them out.
 */
#include "ui/sign_in/sign_in_flow_layout.h"

#include <QWidget>

namespace kivora {

SignInFlowLayout::SignInFlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass. takeAt(0) returns null once the list is empty, which
// ends the loop.
SignInFlowLayout::~SignInFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void SignInFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* SignInFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* SignInFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int SignInFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize SignInFlowLayout::minimumSize() const {
  // As narrow as the widest single item: anything wider wraps.
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The size on a single line, without wrapping; spacing is added only once some width has been
// counted.
QSize SignInFlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width ? hSpacing_ : 0) + item->sizeHint().width();
    height = qMax(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void SignInFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// With a width of 100, spacing 12 and 4, and items 40, 50 and 30 wide and 20 high, the second
// would end at 52 + 50 = 102 and wraps; the third ends at 62 + 30 = 92 and stays beside it. The
// height is 20 + 4 + 20 = 44. With no items it is just the margins.
int SignInFlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The first item of a line stays there even when too wide, and is cut to the area's width when
    // placed. QRect::right() is one less than the true edge, hence the + 1.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + vSpacing_;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(qMin(hint.width(), area.width()), hint.height())));
    x += hint.width() + hSpacing_;
    lineHeight = qMax(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace kivora
