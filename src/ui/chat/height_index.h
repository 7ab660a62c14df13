#pragma once
// The heights of a long list of rows and their running sums (a Fenwick
// tree): the position of any row, and the row at any position, in
// logarithmic time, for a few bytes per row.
#include <algorithm>
#include <vector>

namespace kivora {

class HeightIndex {
 public:
  void reset(std::vector<float> heights);
  int size() const { return int(heights_.size()); }
  float at(int index) const { return heights_[std::size_t(index)]; }
  void set(int index, float height);
  // The sum of the heights of rows [0, index).
  double prefix(int index) const;
  double total() const { return prefix(size()); }
  // The row holding position `y` (0 for y < 0, the last row past the end);
  // -1 when there are no rows.
  int find(double y) const;
  const std::vector<float>& heights() const { return heights_; }
  // Bytes held per row.
  static constexpr int kBytesPerRow = int(sizeof(float) + sizeof(double));

 private:
  std::vector<float> heights_;
  std::vector<double> tree_;
};

}  // namespace kivora
