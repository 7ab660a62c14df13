// The history's own virtualising list over ten thousand rows: what it
// builds stays bounded, rows added above or rows growing above never move
// what is on screen, the bottom stays the bottom, and it asks for older
// rows only near the top.
#include <gtest/gtest.h>

#include <QPainter>
#include <memory>

#include "support/fixtures/widget_fixture.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/history_view.h"

namespace kivora::test {
namespace {

// Runs a HistoryView over a fake source whose rows have heights known in advance. A test changes
// the keys in Rows first and then hands the returned mapping to itemsChanged; the view reads the
// new count and builds FixedRow items through the source. The mapping has one entry for each new
// row, holding its old index or -1 if it was not there before. Tests then compare row rectangles,
// built items and the scroll position before and after, so the source must already be changed when
// the view is told.
class FixedRow final : public HistoryItem {
 public:
  explicit FixedRow(double h) : h_(h) {}
  double height() const override { return h_; }
  void paint(QPainter& p, const QRectF& rect) override { p.fillRect(rect.adjusted(0, 1, 0, -1), Qt::darkGray); }

 private:
  double h_;
};

// Rows of 30 to 90 pixels by their key; the key of a row never changes.
class Rows final : public HistorySource {
 public:
  explicit Rows(int n) {
    for (int i = 0; i < n; ++i) keys.push_back(i + 1000000);
  }
  int itemCount() const override { return int(keys.size()); }
  std::unique_ptr<HistoryItem> buildItem(int index, double, QWidget*) override {
    ++built;
    const int key = keys[std::size_t(index)];
    // The height depends only on the key and on whether it is in grown, never on the index or
    // width. Key 1000000 gives 37000000 % 61 = 23, so 53 pixels; a grown row is 200.
    return std::make_unique<FixedRow>(grown.contains(key) ? 200 : 30 + (key * 37) % 61);
  }
  // Prepends `n` older rows; the mapping the view needs.
  std::vector<int> prepend(int n) {
    // With 3 rows and n = 2 the mapping is -1, -1, 0, 1, 2, so each old row is found two places
    // further down.
    std::vector<int> mapping;
    std::vector<int> next;
    for (int i = 0; i < n; ++i) {
      next.push_back(--lowest);
      mapping.push_back(-1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      next.push_back(keys[i]);
      mapping.push_back(int(i));
    }
    keys = next;
    return mapping;
  }
  std::vector<int> append(int n) {
    // Old rows keep their index here: 3 rows and n = 2 give 0, 1, 2, -1, -1.
    std::vector<int> mapping;
    for (std::size_t i = 0; i < keys.size(); ++i) mapping.push_back(int(i));
    for (int i = 0; i < n; ++i) {
      keys.push_back(++highest);
      mapping.push_back(-1);
    }
    return mapping;
  }

  std::vector<int> keys;
  QSet<int> grown;
  int built = 0;
  // Prepended rows count down from here and appended ones count up from highest, so their keys
  // stay apart from the first ones as long as a list starts with no more than a million rows.
  int lowest = 1000000;
  int highest = 2000000;
};

class HistoryViewTest : public KitTest {
 protected:
  void make(int n) {
    rows = std::make_unique<Rows>(n);
    // The window is the view's parent and deletes it, so the fixture keeps a plain pointer.
    view = new HistoryView(rows.get(), window.get());
    view->setGeometry(0, 0, 1280, 800);
    view->show();
    view->itemsChanged(identity(n));
    settle();
  }
  // Every row new.
  static std::vector<int> identity(int n) { return std::vector<int>(std::size_t(n), -1); }
  // The first row whose top is on screen.
  int firstVisible() const {
    // Tops are relative to the viewport, so a row cut by the top edge has a negative top and is
    // passed over. The result is -1 when no row fits.
    for (int i = 0; i < view->itemCount(); ++i)
      if (view->itemRect(i).top() >= 0 && view->builtItem(i)) return i;
    return -1;
  }

  std::unique_ptr<Rows> rows;
  HistoryView* view = nullptr;
};

TEST_F(HistoryViewTest, OpensAtTheNewestEndAndBuildsOnlyAroundIt) {
  make(10000);
  EXPECT_TRUE(view->atBottom());
  EXPECT_GT(view->builtCount(), 0);
  // Nine screens of rows of at least 30 pixels, and the keeping margin.
  const int bound = int((2 * kHistoryMetrics.builtScreens + 3) * 800 / 30) + 2;
  EXPECT_LE(view->builtCount(), bound);
  EXPECT_TRUE(view->builtItem(9999)) << "the newest row is built";
  EXPECT_FALSE(view->builtItem(0)) << "the oldest is a height entry only";
}

TEST_F(HistoryViewTest, BuiltRowsStayBoundedWhileScrollingTheWholeList) {
  make(10000);
  const int bound = int((2 * kHistoryMetrics.builtScreens + 3) * 800 / 30) + 2;
  int most = 0;
  // The heights add up to 599971 pixels, about 60 a row, and 400 steps of 1500 cover 600000, just
  // enough to reach the top. The loop ends earlier once the position is 0.
  for (int step = 0; step < 400 && view->scrollTop() > 0; ++step) {
    view->scrollByPixels(-1500);
    most = std::max(most, view->builtCount());
  }
  EXPECT_DOUBLE_EQ(view->scrollTop(), 0);
  EXPECT_LE(most, bound);
  EXPECT_FALSE(view->builtItem(9999)) << "rows left far behind are let go";
  EXPECT_TRUE(view->builtItem(0));
}

TEST_F(HistoryViewTest, AnOlderPageKeepsTheVisibleRowStill) {
  make(10000);
  view->setScrollTop(view->maxScrollTop() / 2);
  settle();
  const int first = firstVisible();
  ASSERT_GE(first, 0);
  const double top = view->itemRect(first).top();
  view->itemsChanged(rows->prepend(50));
  // Fifty rows now stand in front, so the same row is found 50 further on, and its top must not
  // have moved at all.
  EXPECT_DOUBLE_EQ(view->itemRect(first + 50).top(), top);
  EXPECT_TRUE(view->builtItem(first + 50)) << "the row kept its built state";
}

TEST_F(HistoryViewTest, AHeightChangeAboveNeverMovesWhatIsRead) {
  make(2000);
  view->setScrollTop(view->maxScrollTop() / 2);
  settle();
  const int first = firstVisible();
  // Leaves room for the row three places above, which then has an index of at least 1.
  ASSERT_GT(first, 3);
  const double top = view->itemRect(first).top();
  // A row above the viewport, still built, grows (a picture arrived).
  const int above = first - 3;
  ASSERT_TRUE(view->builtItem(above));
  // The key goes into grown first, because itemChanged makes the view take the row's height again
  // and it has to find the new one, 200 instead of at most 90.
  rows->grown.insert(rows->keys[std::size_t(above)]);
  view->itemChanged(above);
  EXPECT_DOUBLE_EQ(view->itemHeight(above), 200);
  EXPECT_DOUBLE_EQ(view->itemRect(first).top(), top);
}

TEST_F(HistoryViewTest, ANewRowAtTheBottomKeepsTheBottom) {
  make(500);
  ASSERT_TRUE(view->atBottom());
  view->itemsChanged(rows->append(1));
  EXPECT_TRUE(view->atBottom());
  EXPECT_TRUE(view->builtItem(500));
  // Staying at the bottom means the view moved down by the new row's height, so that row ends on
  // the viewport's lower edge.
  EXPECT_NEAR(view->itemRect(500).bottom(), view->viewport()->height(), 0.5);
}

TEST_F(HistoryViewTest, ANewRowBelowLeavesAReaderAboveInPlace) {
  make(500);
  // Well away from the newest end, so the view has no reason to follow the three rows added below.
  view->setScrollTop(view->maxScrollTop() - 2000);
  settle();
  const int first = firstVisible();
  const double top = view->itemRect(first).top();
  view->itemsChanged(rows->append(3));
  EXPECT_FALSE(view->atBottom());
  EXPECT_DOUBLE_EQ(view->itemRect(first).top(), top);
}

TEST_F(HistoryViewTest, AShortHistorySitsAtTheBottom) {
  make(3);
  // Three rows take at most 270 of the 800 pixels, so there is nothing to scroll and the free
  // space goes above row 0.
  EXPECT_DOUBLE_EQ(view->maxScrollTop(), 0);
  EXPECT_NEAR(view->itemRect(2).bottom(), view->viewport()->height(), 0.5);
  EXPECT_GT(view->itemRect(0).top(), 0);
}

TEST_F(HistoryViewTest, AsksForOlderRowsOnlyWithinFortyPixelsOfTheTop) {
  make(2000);
  int asked = 0;
  // Connected after make, so a signal sent while the view opens is not counted.
  QObject::connect(view, &HistoryView::nearOldestEnd, [&asked] { ++asked; });
  view->setScrollTop(kHistoryMetrics.pagingReach + 1);
  EXPECT_EQ(asked, 0);
  // The limit itself counts as near: one pixel further away stays silent, this position asks.
  view->setScrollTop(kHistoryMetrics.pagingReach);
  EXPECT_EQ(asked, 1);
  view->setScrollTop(0);
  EXPECT_EQ(asked, 2) << "every scroll near the top asks; the history decides";
}

TEST_F(HistoryViewTest, AlignsARowWithThirtyFivePercentOfTheFreeSpaceBelow) {
  make(2000);
  // Nine rows follow this one, at least 270 pixels, and the share wanted below is at most 0.35 *
  // 770 = 269.5, so the end of the list does not get in the way.
  const int target = 1990;
  view->setScrollTop(view->alignedTop(target, kHistoryMetrics.jumpAlignment));
  settle();
  const QRectF r = view->itemRect(target);
  const double free = view->viewport()->height() - r.height();
  // A row of 60 pixels in a viewport of 800 leaves 740 free, of which 259 belong below it.
  EXPECT_NEAR(view->viewport()->height() - r.bottom(), free * 0.35, 1.0);
}

TEST_F(HistoryViewTest, HeightsFollowTheirRowsAcrossWidths) {
  make(300);
  const double before = view->itemHeight(299);
  // The rows ignore the width they are built for, so going to 640 and back must give the same
  // height.
  view->setGeometry(0, 0, 640, 800);
  settle();
  view->setGeometry(0, 0, 1280, 800);
  settle();
  // What an off-screen row costs is measured by bench_conversation_history
  // (bytes_per_offscreen_message), with an allocator that sees every block.
  EXPECT_DOUBLE_EQ(view->itemHeight(299), before);
}

TEST_F(HistoryViewTest, RowsAtTheOldestEndStayReachable) {
  make(10000);
  view->setScrollTop(0);
  settle();
  EXPECT_TRUE(view->builtItem(0));
  EXPECT_DOUBLE_EQ(view->itemRect(0).top(), 0);
  EXPECT_EQ(view->itemAt(QPointF(10, 1)), 0);
  // A point above the viewport belongs to no row, even with row 0 starting right at the edge.
  EXPECT_EQ(view->itemAt(QPointF(10, -1)), -1);
}

}  // namespace
}  // namespace kivora::test
