/*
 * Shows a long list of rows of varying height, with row objects built near the viewport and just a
 * height held for the others. A change to the rows takes an anchor (the row at the top edge, or
 * the newest end), alters the heights and built rows, restores the anchor, then calls settle(),
 * which builds, updates the scroll bar and places child widgets. Wheel, scroll bar and animation
 * all move the view through setScrollTop(). Rows farther out are built in batches from the event
 * loop. heights_, built_ and otherWidths_ are indexed by row, so they must shift together.
 */
#include "ui/chat/history_view.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/chat/chat_metrics.h"
#include "ui/design/clock_animation.h"
#include "ui/design/kivora_context.h"

namespace kivora {

namespace {

// A height never measured at a width that was shown before.
constexpr float kUnknown = -1;

}  // namespace

HistoryView::HistoryView(HistorySource* source, QWidget* parent) : QAbstractScrollArea(parent), source_(source) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(int(kHistoryMetrics.wheelStep));
}

// Destroys the built rows while the viewport that carries their child widgets still exists.
HistoryView::~HistoryView() { built_.clear(); }

// Zero when the content is shorter than the viewport; bottomOffset() covers that case, so at most
// one of the two is above zero.
double HistoryView::maxScrollTop() const { return std::max(0.0, heights_.total() - viewport()->height()); }

// Half a pixel of slack, since top_ and the row heights are fractional.
bool HistoryView::atBottom() const { return top_ >= maxScrollTop() - 0.5; }

// Pushes short content down to the bottom edge: 200 px of rows in a 600 px viewport start at y =
// 400.
double HistoryView::bottomOffset() const { return std::max(0.0, viewport()->height() - heights_.total()); }

QRectF HistoryView::itemRect(int index) const {
  if (index < 0 || index >= heights_.size()) return QRectF();
  return QRectF(0, heights_.prefix(index) - top_ + bottomOffset(), viewport()->width(), heights_.at(index));
}

// The inverse of itemRect(): takes a viewport point back to content coordinates, and answers -1
// for the blank space above short content.
int HistoryView::itemAt(QPointF p) const {
  const double y = p.y() - bottomOffset() + top_;
  if (y < 0 || y >= heights_.total() || p.x() < 0 || p.x() >= viewport()->width()) return -1;
  return heights_.find(y);
}

// The pointer stays owned by built_ and dies when the row is dropped or rebuilt, so callers must
// not keep it across a scroll or a change.
HistoryItem* HistoryView::builtItem(int index) const {
  const auto it = built_.find(index);
  return it == built_.end() ? nullptr : it->second.item.get();
}

QList<int> HistoryView::builtIndexes() const {
  QList<int> out;
  for (const auto& [index, b] : built_) out << index;
  std::sort(out.begin(), out.end());
  return out;
}

// With a 600 px viewport, a 100 px row at 2000 and alignment 0.25, 375 px stay above the row and
// the result is 1625. Alignment 1 puts the row at the top edge, 0 at the bottom edge; near the
// ends of the content the clamp wins.
double HistoryView::alignedTop(int index, double alignment) const {
  const double vh = viewport()->height();
  const double h = heights_.at(index);
  // `alignment` of the free space below the row, the rest above it.
  const double above = (vh - h) * (1 - alignment);
  return std::clamp(heights_.prefix(index) - above, 0.0, maxScrollTop());
}

qint64 HistoryView::bytesPerRow() const {
  double perRow = heights_.bytesPerRow();
  perRow += double(otherWidths_.size()) * double(sizeof(float));
  return qint64(std::ceil(perRow));
}

// The mean over the builds so far: after rows of 60 and 100 px an unbuilt row counts as 80. Before
// the first build a fixed metric stands in.
float HistoryView::estimate() const {
  return measuredCount_ > 0 ? float(measuredSum_ / measuredCount_) : float(kHistoryMetrics.estimatedItemHeight);
}

// Must be taken before heights change. With top_ at 130 and the row there starting at 100, the
// offset is 30, and restore() puts the same pixel of that row back at the top edge. It reads
// stuck_ rather than atBottom(), which would already see a resized viewport.
HistoryView::Anchor HistoryView::anchor() const {
  Anchor a;
  // A view that sat at the newest end stays there whatever changed since:
  // its own height (the composer grew, a card showed under it), or the rows.
  if (heights_.size() == 0 || stuck_) return a;
  a.bottom = false;
  a.index = heights_.find(top_);
  a.offset = top_ - heights_.prefix(a.index);
  return a;
}

void HistoryView::restore(const Anchor& a) {
  if (a.bottom || a.index < 0 || a.index >= heights_.size()) {
    setTopRaw(maxScrollTop());
    return;
  }
  setTopRaw(heights_.prefix(a.index) + a.offset);
}

// The one place that writes top_ and stuck_, so the two agree. It emits no signal, which lets
// restore() correct the position without reporting a scroll.
void HistoryView::setTopRaw(double top) {
  top_ = std::clamp(top, 0.0, maxScrollTop());
  stuck_ = atBottom();
}

void HistoryView::build(int index) {
  std::unique_ptr<HistoryItem> item = source_->buildItem(index, viewport()->width(), viewport());
  if (!item) return;
  // Narrowed to float first, so that the comparison with the stored float is exact and an
  // unchanged height skips the index update.
  const float h = float(std::max(0.0, item->height()));
  if (heights_.at(index) != h) heights_.set(index, h);
  measuredSum_ += h;
  ++measuredCount_;
  // Placed once whatever its place: a view handed over from the row it
  // replaces may still show where that row stood.
  built_[index] = Built{std::move(item), true};
}

int HistoryView::buildBetween(double top, double bottom, int limit) {
  const double total = heights_.total();
  if (total <= 0) return 0;
  // The range is fixed as row indexes before anything is built, because each build may change
  // heights and so shift the content coordinates. Taking 0.01 off the total keeps the lookup
  // inside the last row.
  const int first = heights_.find(std::max(0.0, top));
  const int last = heights_.find(std::min(total - 0.01, bottom));
  const int middle = heights_.find(std::clamp(top_ + viewport()->height() / 2.0, 0.0, total - 0.01));
  int built = 0;
  // Outwards from the middle of the screen, so what is closest comes first.
  for (int step = 0; built < limit; ++step) {
    // Step 0 tries middle and middle - 1, step 1 middle + 1 and middle - 2, and so on. The loop
    // ends once both sides have left the range, or at the limit.
    const int below = middle + step;
    const int above = middle - step - 1;
    if (below > last && above < first) break;
    for (int i : {below, above}) {
      if (i < first || i > last || built_.count(i)) continue;
      build(i);
      if (++built >= limit) break;
    }
  }
  return built;
}

void HistoryView::buildAround() {
  const int n = heights_.size();
  if (n == 0 || viewport()->width() <= 0) {
    built_.clear();
    return;
  }
  // At least 1, so a viewport without height still gets a reach around its position.
  const double vh = std::max(1, viewport()->height());
  const double reach = kHistoryMetrics.builtScreens * vh;
  const double now = kHistoryMetrics.immediateScreens * vh;
  // Building changes heights; each round keeps the anchor row still and
  // looks again, until the rows on screen are all built.
  for (int round = 0; round < 8; ++round) {
    const Anchor a = anchor();
    const int built = buildBetween(top_ - now, top_ + vh + now, std::numeric_limits<int>::max());
    restore(a);
    if (built == 0) break;
  }
  // A margin beyond the building reach, so a row at the edge is not built
  // and dropped on every small scroll.
  const double keep = reach + vh;
  const int keepFirst = heights_.find(std::max(0.0, top_ - keep));
  const int keepLast = heights_.find(top_ + vh + keep);
  for (auto it = built_.begin(); it != built_.end();) {
    if (it->first < keepFirst || it->first > keepLast)
      it = built_.erase(it);
    else
      ++it;
  }
  scheduleFill();
}

// Several requests before the event loop runs collapse into one queued call. Passing this as
// context drops the call if the view is destroyed first.
void HistoryView::scheduleFill() {
  if (fillQueued_) return;
  fillQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { fill(); }, Qt::QueuedConnection);
}

void HistoryView::fill() {
  // Cleared first, so the scheduleFill() at the end can queue the next batch. The chain stops when
  // a turn finds nothing left to build within reach.
  fillQueued_ = false;
  const double vh = std::max(1, viewport()->height());
  const double reach = kHistoryMetrics.builtScreens * vh;
  const Anchor a = anchor();
  const int built = buildBetween(top_ - reach, top_ + vh + reach, kHistoryMetrics.fillBatch);
  if (built == 0) return;
  restore(a);
  syncScrollBar();
  placeChildren();
  viewport()->update();
  scheduleFill();
}

// Changing the bar's range or value calls scrollContentsBy(); syncing_ makes it return at once, so
// the bar's whole-number value does not overwrite the fractional top_.
void HistoryView::syncScrollBar() {
  syncing_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, int(std::ceil(maxScrollTop())));
  bar->setValue(int(std::lround(top_)));
  syncing_ = false;
}

// A row that leaves the screen is placed one last time with visible false, which hides its
// widgets, and is then skipped until it comes back.
void HistoryView::placeChildren() {
  const QRectF view(QPointF(0, 0), QSizeF(viewport()->size()));
  for (auto& [index, b] : built_) {
    const QRectF r = itemRect(index);
    const bool visible = r.intersects(view);
    // Rows off screen keep their child views hidden where they are.
    if (!visible && !b.shown) continue;
    b.item->place(r, visible);
    b.shown = visible;
  }
}

// Emits on each call within reach, so a listener can hear the signal several times before an older
// page arrives.
void HistoryView::checkPaging() {
  if (heights_.size() > 0 && top_ <= kHistoryMetrics.pagingReach) emit nearOldestEnd();
}

// The guard stops recursion when building or placing a row leads back here. Building goes first
// because it settles the heights that the bar's range and the row rectangles are computed from.
void HistoryView::settle() {
  if (settling_) return;
  settling_ = true;
  buildAround();
  syncScrollBar();
  placeChildren();
  settling_ = false;
}

void HistoryView::itemsChanged(const std::vector<int>& oldIndexOf) {
  const Anchor before = anchor();
  // A reference into heights_, so it must be read out before the reset() further down.
  const std::vector<float>& old = heights_.heights();
  std::vector<float> next(oldIndexOf.size());
  const float guess = estimate();
  Anchor after = before;
  after.index = -1;
  for (std::size_t i = 0; i < oldIndexOf.size(); ++i) {
    const int o = oldIndexOf[i];
    next[i] = o >= 0 && std::size_t(o) < old.size() ? old[std::size_t(o)] : guess;
    // Picks the first row that was at or after the anchor. With the anchor at old row 5 and
    // oldIndexOf {-1, 3, 4, 6}, row 5 is gone, so new row 3 (old 6) takes over with offset 0.
    if (!before.bottom && after.index < 0 && o >= before.index) {
      after.index = int(i);
      // The anchor row itself survived; else the next one takes its place.
      if (o != before.index) after.offset = 0;
    }
  }
  for (auto it = otherWidths_.begin(); it != otherWidths_.end(); ++it) {
    std::deque<float> moved(oldIndexOf.size(), kUnknown);
    for (std::size_t i = 0; i < oldIndexOf.size(); ++i) {
      const int o = oldIndexOf[i];
      if (o >= 0 && std::size_t(o) < it.value().size()) moved[i] = it.value()[std::size_t(o)];
    }
    it.value() = std::move(moved);
  }
  std::unordered_map<int, Built> kept;
  for (std::size_t i = 0; i < oldIndexOf.size(); ++i) {
    const auto found = built_.find(oldIndexOf[i]);
    // Built rows not moved across here are destroyed when built_ is replaced.
    if (oldIndexOf[i] >= 0 && found != built_.end()) kept[int(i)] = std::move(found->second);
  }
  built_ = std::move(kept);
  heights_.reset(std::move(next));
  // A running scroll follows its row to where it is now; a row that went
  // ends it.
  if (animating()) {
    const auto moved = std::find(oldIndexOf.begin(), oldIndexOf.end(), scrollRow_);
    scrollRow_ = moved == oldIndexOf.end() ? -1 : int(moved - oldIndexOf.begin());
    if (scrollRow_ < 0) scroller_->stop();
  }
  // No row from the anchor onwards survived, so the view goes to the newest end.
  if (!before.bottom && after.index < 0) after.bottom = true;
  restore(after);
  settle();
  viewport()->update();
}

// Fills a new map, because changing keys in place could run into rows that have not moved yet.
void HistoryView::shiftBuilt(int from, int by) {
  std::unordered_map<int, Built> moved;
  moved.reserve(built_.size());
  for (auto& [index, b] : built_) moved.emplace(index >= from ? index + by : index, std::move(b));
  built_ = std::move(moved);
}

void HistoryView::finishChange(const Anchor& a) {
  restore(a);
  settle();
  viewport()->update();
}

void HistoryView::itemsInserted(int index, int count) {
  index = std::clamp(index, 0, heights_.size());
  if (count <= 0) return;
  Anchor a = anchor();
  // Rows inserted exactly at the anchor stand before it, so it moves too: 50 older rows at index 0
  // turn anchor 12 into 62, and the unchanged offset keeps the screen still.
  if (!a.bottom && a.index >= index) a.index += count;
  heights_.insert(index, std::vector<float>(std::size_t(count), estimate()));
  for (auto it = otherWidths_.begin(); it != otherWidths_.end(); ++it) {
    std::deque<float>& h = it.value();
    h.insert(h.begin() + std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(h.size())), std::size_t(count), kUnknown);
  }
  shiftBuilt(index, count);
  if (animating() && scrollRow_ >= index) scrollRow_ += count;
  finishChange(a);
}

void HistoryView::itemsRemoved(int index, int count) {
  index = std::clamp(index, 0, heights_.size());
  count = std::clamp(count, 0, heights_.size() - index);
  if (count == 0) return;
  Anchor a = anchor();
  if (!a.bottom && a.index >= index + count) {
    a.index -= count;
  } else if (!a.bottom && a.index >= index) {
    // The row read went: the one after it takes its place.
    a.index = index;
    a.offset = 0;
    // heights_ still has its old size here. Removing rows 8 and 9 of 10 while row 8 is the anchor
    // leaves no row after it, so the view takes the newest end.
    if (a.index >= heights_.size() - count) a.bottom = true;
  }
  // The removed rows must leave built_ before the shift, or the rows moving down would meet their
  // keys and emplace() would drop the newcomers.
  for (int i = index; i < index + count; ++i) built_.erase(i);
  shiftBuilt(index + count, -count);
  heights_.remove(index, count);
  for (auto it = otherWidths_.begin(); it != otherWidths_.end(); ++it) {
    std::deque<float>& h = it.value();
    const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(h.size()));
    const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(index + count, from, std::ptrdiff_t(h.size()));
    h.erase(h.begin() + from, h.begin() + to);
  }
  if (animating()) {
    if (scrollRow_ >= index + count)
      scrollRow_ -= count;
    else if (scrollRow_ >= index) {
      scrollRow_ = -1;
      scroller_->stop();
    }
  }
  finishChange(a);
}

void HistoryView::itemChanged(int index) {
  // An unbuilt row needs nothing: it is built from current data when it comes within reach.
  if (!built_.count(index)) return;
  const Anchor a = anchor();
  // The old row goes before the new one is built, so child views it hands over are free for its
  // replacement.
  built_.erase(index);
  build(index);
  restore(a);
  settle();
  viewport()->update();
}

void HistoryView::rebuildAll() {
  const Anchor a = anchor();
  // Copied before the clear, which empties the map the indexes come from.
  const QList<int> indexes = builtIndexes();
  built_.clear();
  for (int i : indexes) build(i);
  restore(a);
  settle();
  viewport()->update();
}

void HistoryView::scrollToBottom() { setScrollTop(maxScrollTop()); }

void HistoryView::setScrollTop(double top) {
  const double before = top_;
  setTopRaw(top);
  settle();
  viewport()->update();
  // A request above the top counts even though the clamp leaves top_ at 0, so pushing against the
  // oldest end still asks for more rows.
  if (top_ != before || top < 0) {
    emit scrolled();
    checkPaging();
  }
}

bool HistoryView::animating() const { return scroller_ && scroller_->running(); }

void HistoryView::animateToRow(int index, double alignment, int ms) {
  if (index < 0 || index >= heights_.size()) return;
  if (!scroller_) {
    scroller_ = new ClockAnimation(KivoraContext(this).clock(), this);
    connect(scroller_, &ClockAnimation::ticked, this, [this](double t) {
      if (scrollRow_ < 0 || scrollRow_ >= heights_.size()) {
        scroller_->stop();
        return;
      }
      // Ease out: fast at first, settling on the target. The end is read
      // again on every frame, so the scroll lands on the row wherever the
      // row has moved to meanwhile.
      const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
      // With top_ at 100 and the target at 500 the distance is 400. At t = 0.5 eased is 0.875, so
      // the view stands at 500 - 400 * 0.125 = 450; at t = 1 the distance drops out.
      setScrollTop(alignedTop(scrollRow_, scrollAlignment_) - scrollDistance_ * (1 - eased));
    });
  }
  scroller_->stop();
  scrollRow_ = index;
  scrollAlignment_ = alignment;
  if (ms <= 0) {
    scrollDistance_ = 0;
    setScrollTop(alignedTop(index, alignment));
    return;
  }
  scrollDistance_ = alignedTop(index, alignment) - top_;
  scroller_->start(ms);
}

void HistoryView::paintEvent(QPaintEvent* e) {
  // Builds what is about to show, since heights or position may have changed since the last
  // settle.
  settle();
  QPainter p(viewport());
  const double vh = viewport()->height();
  if (heights_.size() == 0) return;
  const double shift = bottomOffset();
  const int first = heights_.find(top_ + std::max(0.0, e->rect().top() - shift));
  const int last = heights_.find(top_ + std::max(0.0, std::min(double(e->rect().bottom()), vh) - shift));
  for (int i = first; i <= last && i >= 0; ++i) {
    const auto it = built_.find(i);
    if (it == built_.end()) continue;
    it->second.item->paint(p, itemRect(i));
  }
}

void HistoryView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  const int w = viewport()->width();
  const Anchor a = anchor();
  if (w != width_) {
    // Skipped on the first resize, when no earlier width exists to remember heights for.
    if (width_ > 0 && heights_.size() > 0) {
      const std::vector<float> known = heights_.heights();
      otherWidths_.insert(width_, std::deque<float>(known.begin(), known.end()));
      // A few widths only: a window dragged across many sizes keeps the
      // latest.
      while (otherWidths_.size() > 3) otherWidths_.erase(otherWidths_.begin());
    }
    // take() removes the entry, because heights_ holds this width from now on. A width not seen
    // before gives an empty list, which then fills with estimates.
    const std::deque<float> kept = otherWidths_.take(w);
    std::vector<float> next(kept.begin(), kept.end());
    if (next.size() != std::size_t(heights_.size())) next.assign(std::size_t(heights_.size()), kUnknown);
    const float guess = estimate();
    for (float& h : next)
      if (h < 0) h = guess;
    width_ = w;
    // Built rows were laid out for the old width, so they are dropped and settle() builds them
    // again.
    built_.clear();
    heights_.reset(std::move(next));
  }
  restore(a);
  settle();
}

void HistoryView::scrollContentsBy(int, int) {
  if (syncing_) return;
  const double value = verticalScrollBar()->value();
  // The bar holds whole pixels: at top_ 120.4 it reads 120, which is no movement and must not cut
  // off the fraction.
  if (std::lround(top_) == std::lround(value)) return;
  setScrollTop(value);
}

void HistoryView::wheelEvent(QWheelEvent* e) {
  double dy = 0;
  if (!e->pixelDelta().isNull())
    dy = -e->pixelDelta().y();
  else
    dy = -e->angleDelta().y() / 120.0 * kHistoryMetrics.wheelStep;
  if (dy == 0) return;
  // The user's wheel takes over from a running scroll, whose next tick would otherwise pull the
  // view back to its own path.
  if (scroller_) scroller_->stop();
  // Turning the wheel up at the oldest row still asks for older ones.
  if (dy < 0 && top_ <= 0) {
    checkPaging();
    e->accept();
    return;
  }
  setScrollTop(top_ + dy);
  e->accept();
}

bool HistoryView::viewportEvent(QEvent* e) { return QAbstractScrollArea::viewportEvent(e); }

}  // namespace kivora
