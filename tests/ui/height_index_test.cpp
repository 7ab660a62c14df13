// The history's height index against a plain list of heights, through the
// changes a history sees: randomHeights added at either end or just inside them (a
// header row above the messages, a control below them), randomHeights taken out,
// anywhere else a change that lays the index out again. After every step
// each row's position and the row at every position agree with the list.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "ui/chat/height_index.h"

namespace kivora::test {
namespace {

// Puts a HeightIndex and a plain vector through the same edits and compares them after each one.
// The comparison walks the vector with a running sum: prefix(i) must equal the heights before row
// i, and find at a row's middle must give that row back. Positions past the end resolve to the
// last row, negative ones to row 0, or to -1 when there are no rows. A second test grows the index
// near its ends and bounds the bytes each row costs.
void expectSameHeights(const HeightIndex& index, const std::vector<float>& model, const char* step) {
  SCOPED_TRACE(step);
  ASSERT_EQ(index.size(), int(model.size()));
  ASSERT_EQ(index.heights(), model);
  double top = 0;
  for (int i = 0; i < int(model.size()); ++i) {
    ASSERT_NEAR(index.prefix(i), top, 1e-6) << "row " << i;
    if (model[std::size_t(i)] > 0) {
      ASSERT_EQ(index.find(top + model[std::size_t(i)] / 2), i) << "row " << i;
    }
    top += model[std::size_t(i)];
  }
  ASSERT_NEAR(index.total(), top, 1e-6);
  if (!model.empty()) {
    EXPECT_EQ(index.find(top + 100), int(model.size()) - 1);
  }
  EXPECT_EQ(index.find(-5), model.empty() ? -1 : 0);
}

std::vector<float> randomHeights(std::mt19937& random, int n) {
  std::uniform_int_distribution<int> h(20, 120);
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(float(h(random)));
  return out;
}

TEST(HistoryViewHeightIndex, FollowsAPlainListThroughEveryKindOfChange) {
  // The fixed seed repeats the same edits on every run with a given standard library, so a failing
  // round can be reached again.
  std::mt19937 random(7);
  HeightIndex index;
  std::vector<float> model = randomHeights(random, 300);
  index.reset(model);
  expectSameHeights(index, model, "reset");
  for (int round = 0; round < 400; ++round) {
    const int kind = int(random() % 8);
    const int k = 1 + int(random() % 60);
    const std::vector<float> fresh = randomHeights(random, k);
    const int n = int(model.size());
    switch (kind) {
      case 0:
        index.prepend(fresh);
        model.insert(model.begin(), fresh.begin(), fresh.end());
        break;
      case 1:
        index.append(fresh);
        model.insert(model.end(), fresh.begin(), fresh.end());
        break;
      case 2: {
        // Lands on 1 to 3, just behind the first rows, and is cut to n so that an empty list gets
        // its rows at 0.
        const int at = std::min(n, 1 + int(random() % 3));
        index.insert(at, fresh);
        model.insert(model.begin() + at, fresh.begin(), fresh.end());
        break;
      }
      case 3: {
        // With 10 rows this gives 9, 8 or 7, just before one of the last three rows; max keeps it
        // at 0 for a short list.
        const int at = std::max(0, n - 1 - int(random() % 3));
        index.insert(at, fresh);
        model.insert(model.begin() + at, fresh.begin(), fresh.end());
        break;
      }
      case 4: {
        const int at = n == 0 ? 0 : int(random() % std::size_t(n));
        index.insert(at, fresh);
        model.insert(model.begin() + at, fresh.begin(), fresh.end());
        break;
      }
      case 5: {
        // An empty list has no row to pick, and the modulo below would divide by zero.
        if (n == 0) break;
        const int at = int(random() % std::size_t(n));
        // The count is cut at the end of the list: with 10 rows and at = 8, no more than 2 rows
        // go.
        const int count = std::min(n - at, 1 + int(random() % 5));
        index.remove(at, count);
        model.erase(model.begin() + at, model.begin() + at + count);
        break;
      }
      case 6: {
        if (n < 3) break;
        const int at = 1;
        index.remove(at, 1);
        model.erase(model.begin() + at);
        break;
      }
      case 7: {
        if (n == 0) break;
        const int at = int(random() % std::size_t(n));
        const float h = float(10 + random() % 300);
        index.set(at, h);
        model[std::size_t(at)] = h;
        break;
      }
    }
    expectSameHeights(index, model, "change");
    // A failed ASSERT leaves only the helper, so the loop has to stop here itself or later rounds
    // would report the same mismatch again.
    if (HasFatalFailure()) return;
  }
}

TEST(HistoryViewHeightIndex, ManyRowsAtTheEndsKeepAFewBytesEach) {
  HeightIndex index;
  index.reset(std::vector<float>(1, 40));
  // Each pass adds 50 rows behind the first one and a single row at the end, 51 in all, which
  // makes 102001 rows with the starting one.
  for (int i = 0; i < 2000; ++i) {
    index.insert(1, std::vector<float>(50, 40));
    index.append({40});
  }
  EXPECT_EQ(index.size(), 1 + 2000 * 51);
  EXPECT_DOUBLE_EQ(index.total(), 40.0 * index.size());
  EXPECT_LE(index.bytesPerRow(), 48) << "room at the ends stays within a doubling";
}

}  // namespace
}  // namespace kivora::test
