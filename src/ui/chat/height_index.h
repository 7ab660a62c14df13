#pragma once
// The heights of a long list of rows and their running sums (a Fenwick
// tree): the position of any row, and the row at any position, in
// logarithmic time, for a few bytes per row. The rows sit in the middle of
// a larger range of empty slots, so a row added at either end (a message
// that arrived, an older page) costs a logarithmic update; the range is
// laid out again, twice as large, only when one end is full.
#include <algorithm>
#include <vector>

namespace kivora {

class HeightIndex {
 public:
  void reset(std::vector<float> heights);
  int size() const { return size_; }
  float at(int index) const { return slots_[std::size_t(base_ + index)]; }
  void set(int index, float height);
  // Rows added before row 0, or after the last.
  void prepend(const std::vector<float>& heights);
  void append(const std::vector<float>& heights);
  // Rows added before row `index`, or `count` rows taken out from it: the
  // rows after them move, which lays the whole index out again unless it
  // happens at an end.
  void insert(int index, const std::vector<float>& heights);
  void remove(int index, int count);
  // The sum of the heights of rows [0, index).
  double prefix(int index) const;
  double total() const { return prefix(size()); }
  // The row holding position `y` (0 for y < 0, the last row past the end);
  // -1 when there are no rows.
  int find(double y) const;
  // A copy of the rows' heights.
  std::vector<float> heights() const;
  // Bytes held per row, for the slots as laid out now.
  double bytesPerRow() const;

 private:
  // Lays the rows out again with room for `front` and `back` more rows.
  void layOut(std::vector<float> rows, int front, int back);
  void add(int slot, double delta);
  void moveSlot(int from, int to);
  // How many rows from an end a change may move aside.
  static constexpr int kNearEnd = 64;
  double slotPrefix(int count) const;

  std::vector<float> slots_;
  std::vector<double> tree_;
  int base_ = 0;
  int size_ = 0;
};

}  // namespace kivora
