/*
 * Lays out a directory as rows of fixed height and keeps card widgets only for the rows around the
 * visible area. New entries, changed metrics and a moved view all lead to rebuild, which sets the
 * full height, makes or reuses the cards it wants, and then removes the rest. Row and cell
 * positions are pure arithmetic on the index, so no card has to exist for its place to be known.
 * The owner must report the visible area, because no cards are made while its height is zero.
 */
#include "ui/discovery/discovery_grid.h"

#include <QSet>
#include <cmath>

#include "ui/discovery/discovery_guild_card.h"
#include "ui/discovery/discovery_metrics.h"

namespace kivora {

DiscoveryGrid::DiscoveryGrid(CardMaker maker, QWidget* parent) : QWidget(parent), maker_(std::move(maker)) {
  setObjectName(QStringLiteral("discoveryGrid"));
  // A longer grid (a page appended) paints only what it gained.
  setAttribute(Qt::WA_StaticContents);
}

// The vector is borrowed, not copied: it must outlive its use here, and after its contents change
// this must be called again so that height and cards follow. A card is built for one form, so a
// change of form discards them all.
void DiscoveryGrid::setEntries(const std::vector<Json>* entries, bool compact) {
  if (compact != compact_) {
    for (DiscoveryGuildCard* card : std::as_const(cards_)) card->deleteLater();
    for (DiscoveryGuildCard* card : std::as_const(cards_)) card->hide();
    cards_.clear();
  }
  entries_ = entries;
  compact_ = compact;
  rebuild();
}

void DiscoveryGrid::setMetrics(DiscoveryGridMetrics metrics) {
  const bool same = metrics.columns == metrics_.columns && metrics.cellWidth == metrics_.cellWidth &&
                    metrics.cellHeight == metrics_.cellHeight;
  metrics_ = metrics;
  if (!same) rebuild();
}

void DiscoveryGrid::setVisibleArea(QRect area) {
  if (area == visible_) return;
  visible_ = area;
  rebuild();
}

int DiscoveryGrid::rowCount() const {
  const int count = entries_ ? int(entries_->size()) : 0;
  if (compact_) return count;
  const int columns = std::max(1, metrics_.columns);
  // Division rounded up: 10 entries in 3 columns give (10 + 2) / 3 = 4 rows, the last one partly
  // filled.
  return (count + columns - 1) / columns;
}

// The distance from one row's top to the next, so the gap is included.
double DiscoveryGrid::rowHeight() const {
  return compact_ ? kDiscoveryMetrics.compactHeight + kDiscoveryMetrics.compactGap : metrics_.cellHeight + metrics_.gap;
}

int DiscoveryGrid::contentHeight() const {
  const int rows = rowCount();
  if (rows == 0) return 0;
  // The grid form drops the gap after its last row; the compact form keeps it. Rounding up avoids
  // cutting off the last fraction of a pixel.
  return int(std::ceil(rows * rowHeight() - (compact_ ? 0 : metrics_.gap)));
}

QSize DiscoveryGrid::sizeHint() const { return QSize(width(), contentHeight()); }

QRect DiscoveryGrid::cellRect(int index) const {
  const double side = kDiscoveryMetrics.pagePadding;
  if (compact_)
    return QRectF(side, index * rowHeight(), std::max(0.0, width() - 2 * side), kDiscoveryMetrics.compactHeight)
        .toRect();
  const int columns = std::max(1, metrics_.columns);
  const int row = index / columns;
  const int column = index % columns;
  return QRectF(side + column * (metrics_.cellWidth + metrics_.gap), row * rowHeight(), metrics_.cellWidth,
                metrics_.cellHeight)
      .toRect();
}

QList<DiscoveryGuildCard*> DiscoveryGrid::cards() const { return cards_.values(); }

void DiscoveryGrid::rebuild() {
  setFixedHeight(contentHeight());
  const int count = entries_ ? int(entries_->size()) : 0;
  QSet<QString> wanted;
  // The entries near the view, in their order.
  std::vector<DiscoveryGuildCard*> shown;
  bool made = false;
  if (count > 0 && visible_.height() > 0 && rowHeight() > 0) {
    // One row beyond each edge of the view, so a short scroll finds its
    // cards already made.
    const int first = std::max(0, int(std::floor(visible_.top() / rowHeight())) - 1);
    // With rows of 200, a view from 450 to 1049 covers rows 2 to 5, so rows 1 to 6 get cards. In 3
    // columns these are the indexes 3 to 20, less if the entries end sooner.
    const int last = std::min(rowCount() - 1, int(std::floor(visible_.bottom() / rowHeight())) + 1);
    const int perRow = compact_ ? 1 : std::max(1, metrics_.columns);
    for (int index = first * perRow; index < std::min(count, (last + 1) * perRow); ++index) {
      const Json& entry = (*entries_)[size_t(index)];
      const QString id = stringAt(entry, "id");
      // Cards are keyed by id, so a repeated id can have only one widget: the first place in the
      // range keeps it and the later cell stays empty.
      if (wanted.contains(id)) continue;
      wanted.insert(id);
      DiscoveryGuildCard* card = cards_.value(id);
      // A card holds its own copy of the entry, so changed data under the same id needs a new
      // card.
      if (card && card->guild() != entry) {
        card->hide();
        card->deleteLater();
        card = nullptr;
      }
      if (!card) {
        card = maker_(entry, compact_, this);
        cards_.insert(id, card);
        made = true;
      }
      const QRect cell = cellRect(index);
      if (card->geometry() != cell) card->setGeometry(cell);
      // A child added to a parent that is already on screen stays hidden until it is shown
      // explicitly.
      if (!card->isVisible()) card->show();
      shown.push_back(card);
    }
  }
  bool dropped = false;
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    // Hidden at once because deleteLater removes the widget only when control is back in the event
    // loop; until then it would still be seen.
    it.value()->hide();
    it.value()->deleteLater();
    it = cards_.erase(it);
    dropped = true;
  }
  // The Tab order follows the entries' order; only the cards near the view
  // exist, so only they are ordered, and only when the set changed.
  if (made || dropped || shown != tabOrdered_) {
    // Each call links one pair, so cards A, B, C need (A, B) and then (B, C), in that order. The
    // stored pointers are only compared on later runs, never followed, so they may outlast their
    // cards.
    for (size_t i = 1; i < shown.size(); ++i) setTabOrder(shown[i - 1], shown[i]);
    tabOrdered_ = std::move(shown);
  }
}

}  // namespace kivora
