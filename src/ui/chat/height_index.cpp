/*
 * Keeps row heights in an array of slots, with a Fenwick tree of their sums beside it. The rows
 * fill slots base_ to base_ + size_ - 1, and the slots around them hold zero, so sums can start at
 * slot 0 wherever the rows begin. A change to a slot must go with an add of the same difference,
 * or positions drift from heights. When the spare slots don't suffice, the rows are copied out and
 * laid out anew.
 */
#include "ui/chat/height_index.h"

namespace kivora {

namespace {

// The lowest set bit: 12 (binary 1100) gives 4. ~i + 1 is the negation of an unsigned value.
std::size_t lowBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

// Builds the tree in linear time. Node i stands for slot i - 1 and is complete when the loop
// reaches it, so it can pass its sum on to its parent. Heights 10, 20, 30, 40 give nodes 10, 30,
// 30, 100.
void HeightIndex::layOut(std::vector<float> rows, int front, int back) {
  const int n = int(rows.size());
  base_ = front;
  size_ = n;
  slots_.assign(std::size_t(front + n + back), 0.0f);
  std::copy(rows.begin(), rows.end(), slots_.begin() + front);
  const std::size_t cap = slots_.size();
  tree_.assign(cap + 1, 0.0);
  for (std::size_t i = 1; i <= cap; ++i) {
    tree_[i] += slots_[i - 1];
    const std::size_t parent = i + lowBit(i);
    if (parent <= cap) tree_[parent] += tree_[i];
  }
}

void HeightIndex::reset(std::vector<float> heights) {
  // Room for a page or two either way before the first layout again.
  const int room = std::max(64, int(heights.size() / 8));
  layOut(std::move(heights), room, room);
}

void HeightIndex::add(int slot, double delta) {
  if (delta == 0) return;
  // Visits the nodes whose range covers the slot: in a tree of 8, slot 4 updates nodes 5, 6 and 8.
  for (std::size_t i = std::size_t(slot) + 1; i < tree_.size(); i += lowBit(i)) tree_[i] += delta;
}

void HeightIndex::set(int index, float height) {
  if (index < 0 || index >= size_) return;
  float& slot = slots_[std::size_t(base_ + index)];
  // The tree needs the change, not the new height, so the difference is taken before the slot is
  // overwritten.
  const double delta = double(height) - double(slot);
  slot = height;
  add(base_ + index, delta);
}

void HeightIndex::prepend(const std::vector<float>& heights) {
  const int k = int(heights.size());
  if (k == 0) return;
  if (base_ < k) {
    std::vector<float> rows = this->heights();
    rows.insert(rows.begin(), heights.begin(), heights.end());
    // Room for as many rows again makes the next full layout come only after the list has about
    // doubled, which keeps the average cost of a prepend low.
    const int room = std::max(64, int(rows.size()));
    layOut(std::move(rows), room, std::max(64, int(slots_.size()) - base_ - size_));
    return;
  }
  // Runs backwards because base_ moves down one slot at a time; the last new height ends up next
  // to the old first row.
  for (int i = k - 1; i >= 0; --i) {
    --base_;
    slots_[std::size_t(base_)] = heights[std::size_t(i)];
    add(base_, heights[std::size_t(i)]);
  }
  size_ += k;
}

void HeightIndex::append(const std::vector<float>& heights) {
  const int k = int(heights.size());
  if (k == 0) return;
  if (base_ + size_ + k > int(slots_.size())) {
    std::vector<float> rows = this->heights();
    rows.insert(rows.end(), heights.begin(), heights.end());
    const int room = std::max(64, int(rows.size()));
    layOut(std::move(rows), std::max(64, base_), room);
    return;
  }
  for (int i = 0; i < k; ++i) {
    const int slot = base_ + size_ + i;
    slots_[std::size_t(slot)] = heights[std::size_t(i)];
    add(slot, heights[std::size_t(i)]);
  }
  size_ += k;
}

// The target slot must be empty: its old value is overwritten without being taken out of the tree.
void HeightIndex::moveSlot(int from, int to) {
  const float v = slots_[std::size_t(from)];
  add(from, -double(v));
  slots_[std::size_t(from)] = 0;
  slots_[std::size_t(to)] = v;
  add(to, v);
}

void HeightIndex::insert(int index, const std::vector<float>& heights) {
  index = std::clamp(index, 0, size_);
  if (index == 0) return prepend(heights);
  if (index == size_) return append(heights);
  const int k = int(heights.size());
  if (k == 0) return;
  // A few rows from an end (a header row above the first message, a
  // control below the last) move aside instead of the whole index.
  const int after = size_ - index;
  if (index <= kNearEnd && base_ >= k) {
    // With base_ 64, two rows inserted at index 3 move slots 64 to 66 down to 62 to 64, and the
    // new rows take 65 and 66. Going upwards, each row lands in a slot that is already free.
    for (int j = 0; j < index; ++j) moveSlot(base_ + j, base_ - k + j);
    base_ -= k;
    for (int i = 0; i < k; ++i) {
      slots_[std::size_t(base_ + index + i)] = heights[std::size_t(i)];
      add(base_ + index + i, heights[std::size_t(i)]);
    }
    size_ += k;
    return;
  }
  if (after <= kNearEnd && base_ + size_ + k <= int(slots_.size())) {
    // Goes from the last row down for the same reason: the slot a row moves into has been emptied
    // first.
    for (int j = size_ - 1; j >= index; --j) moveSlot(base_ + j, base_ + j + k);
    for (int i = 0; i < k; ++i) {
      slots_[std::size_t(base_ + index + i)] = heights[std::size_t(i)];
      add(base_ + index + i, heights[std::size_t(i)]);
    }
    size_ += k;
    return;
  }
  std::vector<float> rows = this->heights();
  rows.insert(rows.begin() + index, heights.begin(), heights.end());
  reset(std::move(rows));
}

void HeightIndex::remove(int index, int count) {
  index = std::clamp(index, 0, size_);
  // A count that reaches past the end is cut to the rows that exist.
  count = std::clamp(count, 0, size_ - index);
  if (count == 0) return;
  if (index == 0 || index + count == size_) {
    // At an end the slots only empty.
    for (int i = index; i < index + count; ++i) {
      float& slot = slots_[std::size_t(base_ + i)];
      add(base_ + i, -double(slot));
      slot = 0;
    }
    if (index == 0) base_ += count;
    size_ -= count;
    return;
  }
  for (int i = index; i < index + count; ++i) {
    float& slot = slots_[std::size_t(base_ + i)];
    add(base_ + i, -double(slot));
    slot = 0;
  }
  // The gap is empty now; the shorter side closes it, the rows before it here and those after it
  // below.
  if (index <= kNearEnd) {
    for (int j = index - 1; j >= 0; --j) moveSlot(base_ + j, base_ + j + count);
    base_ += count;
    size_ -= count;
    return;
  }
  if (size_ - index - count <= kNearEnd) {
    for (int j = index + count; j < size_; ++j) moveSlot(base_ + j, base_ + j - count);
    size_ -= count;
    return;
  }
  std::vector<float> rows = this->heights();
  rows.erase(rows.begin() + index, rows.begin() + index + count);
  reset(std::move(rows));
}

double HeightIndex::slotPrefix(int count) const {
  double sum = 0;
  // Strips the lowest bit each time: the first 6 slots are node 6 plus node 4.
  for (std::size_t i = std::size_t(std::clamp(count, 0, int(slots_.size()))); i > 0; i -= lowBit(i)) sum += tree_[i];
  return sum;
}

double HeightIndex::prefix(int index) const {
  // The empty slots before the rows hold nothing.
  return slotPrefix(base_ + std::clamp(index, 0, size_));
}

int HeightIndex::find(double y) const {
  if (size_ == 0) return -1;
  if (y < 0) return 0;
  // Descends the tree: the largest count of slots whose heights sum to at
  // most y is the slot holding y.
  const std::size_t cap = slots_.size();
  std::size_t pos = 0;
  std::size_t step = 1;
  while (step * 2 <= cap) step *= 2;
  double rest = y;
  for (; step > 0; step /= 2) {
    const std::size_t next = pos + step;
    // With <=, a position on a boundary belongs to the row that starts there: for heights 10, 20,
    // 30, y = 10 finds row 1. It also passes over the empty slots in front; the clamp at the end
    // deals with those behind.
    if (next <= cap && tree_[next] <= rest) {
      pos = next;
      rest -= tree_[next];
    }
  }
  return std::clamp(int(pos) - base_, 0, size_ - 1);
}

std::vector<float> HeightIndex::heights() const {
  return std::vector<float>(slots_.begin() + base_, slots_.begin() + base_ + size_);
}

double HeightIndex::bytesPerRow() const {
  if (size_ == 0) return 0;
  return double(slots_.capacity() * sizeof(float) + tree_.capacity() * sizeof(double)) / double(size_);
}

}  // namespace kivora
