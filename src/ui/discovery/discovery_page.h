#pragma once
// The page "explore": the service's directory of public servers by section
// and category, searched on Enter, paged as the list nears its end, as a
// grid of banner cards or a compact list; the user's own servers in the
// section "mine" and the live-stream directory in "live". The page keeps
// the loaded entries itself: the directory is not part of the state. A
// card opens the server preview, or one of the user's own servers itself.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace kivora {

class DestaqueSlot;
class DiscoveryChips;
class DiscoveryGrid;
class KButton;
class KIcon;

// The placeholder card shown while the first page loads.
class DiscoverySkeleton : public QWidget {
  Q_OBJECT
 public:
  explicit DiscoverySkeleton(const QString& label, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class DiscoveryPage : public QWidget {
  Q_OBJECT
 public:
  explicit DiscoveryPage(DiscoveryDeps deps, QWidget* parent = nullptr);
  ~DiscoveryPage() override;

  // Reloads the section, or with `more` appends its next page; never fails.
  QCoro::Task<void> load(bool more = false);
  std::vector<Json> myServers() const;
  void preview(Json guild, QRectF anchor);
  void setCompact(bool value);
  void chooseSection(const QString& section);
  void chooseCategory(const QString& category);
  QLineEdit* searchField() const { return search_; }

  // What the page holds and shows, for the tests.
  const QString& section() const { return section_; }
  const QString& category() const { return category_; }
  const std::vector<Json>& guilds() const { return guilds_; }
  std::optional<qint64> nextOffset() const { return nextOffset_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool compact() const { return compact_; }
  DiscoveryGrid* grid() const { return grid_; }
  DiscoveryChips* sectionChips() const { return sections_; }
  DiscoveryChips* categoryChips() const { return categories_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QList<DiscoverySkeleton*> skeletons() const;
  // The empty or failure text shown now; empty when none.
  QString statusText() const;
  KButton* retryButton() const { return retry_; }
  KButton* loadMoreButton() const { return loadMore_; }
  QProgressBar* progress() const { return progress_; }
  DestaqueSlot* topSlot() const { return topSlot_; }
  DestaqueSlot* endSlot() const { return endSlot_; }
  QWidget* liveView() const { return live_; }
  bool showsDesktopBar() const { return desktop_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void build();
  void rebuild();
  void placeSearch();
  void updateGrid();
  void scrolled();
  void routeChanged();
  void runLoad(bool more);

  DiscoveryDeps deps_;
  bool active_ = false;
  QString section_ = QStringLiteral("all");
  QString category_;
  std::vector<Json> guilds_;
  std::optional<qint64> nextOffset_;
  qint64 generation_ = 0;
  bool loading_ = true;
  bool failed_ = false;
  bool compact_ = false;
  bool desktop_ = false;

  QVBoxLayout* column_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* barSearch_ = nullptr;
  QWidget* headerSearch_ = nullptr;
  QWidget* searchBox_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* header_ = nullptr;
  DiscoveryChips* sections_ = nullptr;
  DiscoveryChips* categories_ = nullptr;
  QLabel* sectionLabel_ = nullptr;
  KIcon* gridIcon_ = nullptr;
  KIcon* listIcon_ = nullptr;
  QWidget* slotTopHolder_ = nullptr;
  DestaqueSlot* topSlot_ = nullptr;
  QWidget* skeletonBox_ = nullptr;
  QLabel* empty_ = nullptr;
  DiscoveryGrid* grid_ = nullptr;
  QWidget* slotEndHolder_ = nullptr;
  DestaqueSlot* endSlot_ = nullptr;
  QWidget* spotlight_ = nullptr;
  QLabel* unavailable_ = nullptr;
  KButton* retry_ = nullptr;
  QProgressBar* progress_ = nullptr;
  KButton* loadMore_ = nullptr;
  QWidget* liveHolder_ = nullptr;
  QWidget* live_ = nullptr;
  DiscoveryChips* liveSections_ = nullptr;
};

}  // namespace kivora
