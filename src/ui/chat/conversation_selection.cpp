/*
 * Holds a selection as two points, the anchor where the drag began and the focus where it is now,
 * and derives row ranges and copied text from them. The points stay in drag order and are sorted
 * when read, so an upward drag works like a downward one. Changes to the rows must be reported
 * here, or the points end up on other messages.
 */
#include "ui/chat/conversation_selection.h"

#include <QStringList>
#include <algorithm>

namespace kivora {

void ConversationSelection::begin(Point at) {
  // Both ends are equal after a plain click, which empty() treats as no selection.
  anchor_ = at;
  focus_ = at;
}

void ConversationSelection::extend(Point to) {
  if (!anchor_) anchor_ = to;
  focus_ = to;
}

void ConversationSelection::clear() {
  anchor_.reset();
  focus_.reset();
}

bool ConversationSelection::empty() const { return !anchor_ || !focus_ || *anchor_ == *focus_; }

std::pair<int, int> ConversationSelection::rows() const {
  if (empty()) return {-1, -1};
  return {std::min(anchor_->row, focus_->row), std::max(anchor_->row, focus_->row)};
}

// Dragging from row 4, position 3 up to row 2, position 5 gives row 2 from 5 to its end, row 3
// whole and row 4 from 0 to 3. Positions are clamped in case a text has become shorter.
std::pair<int, int> ConversationSelection::rangeOf(int row) const {
  if (empty() || !rows_.selectable(row)) return {0, 0};
  const Point start = std::min(*anchor_, *focus_);
  const Point end = std::max(*anchor_, *focus_);
  if (row < start.row || row > end.row) return {0, 0};
  const int length = rows_.textLength(row);
  const int from = row == start.row ? std::clamp(start.position, 0, length) : 0;
  const int to = row == end.row ? std::clamp(end.position, 0, length) : length;
  return {from, std::max(from, to)};
}

QString ConversationSelection::text() const {
  if (empty()) return QString();
  const auto [first, last] = rows();
  QStringList parts;
  for (int row = first; row <= last; ++row) {
    if (!rows_.selectable(row)) continue;
    const auto [from, to] = rangeOf(row);
    if (to <= from) continue;
    parts << rows_.textOf(row, from, to);
  }
  return parts.join(QLatin1Char('\n'));
}

void ConversationSelection::rowsInserted(int at, int count) {
  for (std::optional<Point>* p : {&anchor_, &focus_})
    if (*p && (*p)->row >= at) (*p)->row += count;
}

// Removing 2 rows at 3 moves an end in row 6 to row 4; an end in row 3 or 4 drops the whole
// selection.
void ConversationSelection::rowsRemoved(int at, int count) {
  bool gone = false;
  for (std::optional<Point>* p : {&anchor_, &focus_}) {
    if (!*p) continue;
    if ((*p)->row >= at + count)
      (*p)->row -= count;
    else if ((*p)->row >= at)
      gone = true;
  }
  if (gone) clear();
}

void ConversationSelection::renumber(const std::vector<int>& oldIndexOf) {
  // Nothing selected, nothing to follow: the walk below is not needed.
  if (!anchor_ && !focus_) return;
  // With oldIndexOf {2, 0, 1}, an end in row 0 moves to row 1. An old number that is not listed
  // resets the end.
  auto follow = [&oldIndexOf](std::optional<Point>& p) {
    if (!p) return;
    for (std::size_t i = 0; i < oldIndexOf.size(); ++i)
      if (oldIndexOf[i] == p->row) {
        p->row = int(i);
        return;
      }
    p.reset();
  };
  follow(anchor_);
  follow(focus_);
  if (!anchor_ || !focus_) clear();
}

}  // namespace kivora
