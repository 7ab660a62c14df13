#pragma once
// A bottom-anchored virtualising list for long histories. Rows are laid out
// and painted only around the viewport (a few screens each side hold their
// layouts and child widgets); every other row costs one height entry, an
// estimate until it has been built once. What the user reads never moves
// when rows change above it (an older page, a picture that arrived, a
// longer edit), and a view at the newest end stays there when rows arrive.
// Not a QListView and no widget per row: a channel of 100,000 messages
// scrolls like one of 100.
#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/chat/height_index.h"

namespace kivora {

class ClockAnimation;

// One built row.
class HistoryItem {
 public:
  virtual ~HistoryItem() = default;
  virtual double height() const = 0;
  // Paints the row into `rect` (viewport coordinates).
  virtual void paint(QPainter& painter, const QRectF& rect) = 0;
  // Places the row's child widgets over `rect`, shown while `visible`.
  virtual void place(const QRectF& rect, bool visible) {
    Q_UNUSED(rect);
    Q_UNUSED(visible);
  }
};

class HistorySource {
 public:
  virtual ~HistorySource() = default;
  virtual int itemCount() const = 0;
  // Builds row `index` for the given width; child widgets go on `viewport`.
  virtual std::unique_ptr<HistoryItem> buildItem(int index, double width, QWidget* viewport) = 0;
};

class HistoryView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit HistoryView(HistorySource* source, QWidget* parent = nullptr);
  ~HistoryView() override;

  // The rows changed: `oldIndexOf[i]` is the previous index of row i, or -1
  // for a new row. Built rows and known heights follow their rows.
  void itemsChanged(const std::vector<int>& oldIndexOf);
  // `count` new rows stand before row `index` (itemCount() for after the
  // last), or the `count` rows from `index` on went. Only the rows built
  // and the rows at the change are touched: an arrival or an older page
  // costs the same in a history of any length.
  void itemsInserted(int index, int count);
  void itemsRemoved(int index, int count);
  // Row `index` looks different: built again when built.
  void itemChanged(int index);
  // Every built row is built again (theme, language, a shared change).
  void rebuildAll();

  double scrollTop() const { return top_; }
  double maxScrollTop() const;
  double contentHeight() const { return heights_.total(); }
  bool atBottom() const;
  bool hasPosition() const { return viewport()->height() > 0 && heights_.size() > 0; }
  void scrollToBottom();
  void setScrollTop(double top);
  void scrollByPixels(double dy) { setScrollTop(top_ + dy); }
  // Scrolls over `ms` (at once for 0) until row `index` shows with
  // `alignment` of the free space below it. The scroll follows the row:
  // rows that come, go or change height while it runs (a page that arrives,
  // a row measured for the first time) do not change where it ends.
  void animateToRow(int index, double alignment, int ms);
  bool animating() const;

  // The top of row `index` in content coordinates (estimated for rows never
  // built), and its rectangle in viewport coordinates.
  double itemTop(int index) const { return heights_.prefix(index); }
  double itemHeight(int index) const { return heights_.at(index); }
  QRectF itemRect(int index) const;
  // The row under a viewport point, or -1.
  int itemAt(QPointF viewportPosition) const;
  HistoryItem* builtItem(int index) const;
  int builtCount() const { return int(built_.size()); }
  QList<int> builtIndexes() const;
  int itemCount() const { return heights_.size(); }
  // The content offset that shows row `index` with `alignment` of the free
  // space (viewport height less row height) below it.
  double alignedTop(int index, double alignment) const;
  // Heap bytes the view holds per row beyond the built ones.
  qint64 bytesPerRow() const;

  // Lays out and builds the rows around the viewport now (the view does so
  // itself before painting).
  void settle();

 signals:
  // The viewport came within reach of the oldest row.
  void nearOldestEnd();
  void scrolled();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  struct Built {
    std::unique_ptr<HistoryItem> item;
    // Whether its child views were last placed on screen.
    bool shown = false;
  };
  struct Anchor {
    int index = -1;
    double offset = 0;
    bool bottom = true;
  };
  Anchor anchor() const;
  void restore(const Anchor& a);
  // The offset that puts the content's bottom at the viewport's bottom.
  double bottomOffset() const;
  void build(int index);
  // Builds the rows on and next to the screen now; the rest of the reach is
  // built after the frame, a few rows a turn.
  void buildAround();
  void scheduleFill();
  void fill();
  // Builds the unbuilt rows of [top, bottom] (content coordinates), nearest
  // to the viewport first, at most `limit` of them; how many were built.
  int buildBetween(double top, double bottom, int limit);
  void syncScrollBar();
  void placeChildren();
  void checkPaging();
  float estimate() const;
  void setTopRaw(double top);
  // Built rows from `from` on move by `by`.
  void shiftBuilt(int from, int by);
  void finishChange(const Anchor& a);

  HistorySource* source_;
  HeightIndex heights_;
  // Heights known at other widths, so a window resized back and forth
  // does not estimate again.
  QHash<int, std::deque<float>> otherWidths_;
  std::unordered_map<int, Built> built_;
  double top_ = 0;
  // Whether the view sits at the newest end: read before anything that
  // changes the content or the viewport moves the position.
  bool stuck_ = true;
  int width_ = 0;
  double measuredSum_ = 0;
  int measuredCount_ = 0;
  bool syncing_ = false;
  bool fillQueued_ = false;
  bool settling_ = false;
  bool pagingAsked_ = false;
  ClockAnimation* scroller_ = nullptr;
  // The row the running scroll ends on, its alignment, and how far above
  // or below that end the scroll started.
  int scrollRow_ = -1;
  double scrollAlignment_ = 0;
  double scrollDistance_ = 0;
};

}  // namespace kivora
