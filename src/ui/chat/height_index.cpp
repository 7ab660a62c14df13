#include "ui/chat/height_index.h"

namespace kivora {

void HeightIndex::reset(std::vector<float> heights) {
  heights_ = std::move(heights);
  const std::size_t n = heights_.size();
  tree_.assign(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += heights_[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

void HeightIndex::set(int index, float height) {
  if (index < 0 || index >= size()) return;
  const double delta = double(height) - double(heights_[std::size_t(index)]);
  heights_[std::size_t(index)] = height;
  if (delta == 0) return;
  for (std::size_t i = std::size_t(index) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

double HeightIndex::prefix(int index) const {
  double sum = 0;
  for (std::size_t i = std::size_t(std::clamp(index, 0, size())); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

int HeightIndex::find(double y) const {
  const int n = size();
  if (n == 0) return -1;
  if (y < 0) return 0;
  // Descends the tree: the largest count of rows whose heights sum to at
  // most y is the index of the row holding y.
  std::size_t pos = 0;
  std::size_t step = 1;
  while (step * 2 <= std::size_t(n)) step *= 2;
  double rest = y;
  for (; step > 0; step /= 2) {
    const std::size_t next = pos + step;
    if (next <= std::size_t(n) && tree_[next] <= rest) {
      pos = next;
      rest -= tree_[next];
    }
  }
  return std::min(int(pos), n - 1);
}

}  // namespace kivora
