#pragma once
// The directory's entries as a grid of banner cards or a list of compact
// rows. Only the rows near the part of the grid that is in view exist as
// cards (one row beyond each edge); the others are room, so a directory of
// thousands of servers costs what one screen of it costs. A card keeps its
// widget while it stays near the view, keyed by the server's id.
#include <QHash>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/discovery/discovery_rules.h"
#include "model/json.h"

namespace kivora {

class DiscoveryGuildCard;

class DiscoveryGrid : public QWidget {
  Q_OBJECT
 public:
  // Makes the card of one entry.
  using CardMaker = std::function<DiscoveryGuildCard*(const Json& entry, bool compact, QWidget* parent)>;

  explicit DiscoveryGrid(CardMaker maker, QWidget* parent = nullptr);

  // The entries and the form; cards of entries that stay keep their widgets
  // when the form stays.
  void setEntries(const std::vector<Json>* entries, bool compact);
  void setMetrics(DiscoveryGridMetrics metrics);
  // The part of the grid in view, in the grid's coordinates.
  void setVisibleArea(QRect area);

  const DiscoveryGridMetrics& metrics() const { return metrics_; }
  int rowCount() const;
  double rowHeight() const;
  // The cards that exist now.
  QList<DiscoveryGuildCard*> cards() const;
  DiscoveryGuildCard* cardFor(const QString& id) const { return cards_.value(id); }
  int contentHeight() const;

  QSize sizeHint() const override;

 private:
  void rebuild();
  QRect cellRect(int index) const;

  CardMaker maker_;
  const std::vector<Json>* entries_ = nullptr;
  bool compact_ = false;
  DiscoveryGridMetrics metrics_;
  QRect visible_;
  QHash<QString, DiscoveryGuildCard*> cards_;
  // The cards in the Tab order last set.
  std::vector<DiscoveryGuildCard*> tabOrdered_;
};

}  // namespace kivora
