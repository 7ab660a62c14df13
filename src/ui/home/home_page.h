#pragma once
// The home page: the learning banner, the pulse greeting, the hero and then
// the pulse sections, the featured servers, the news and the mission
// summary, in one, two or three columns by the width offered. It watches
// exactly one pulse session, the signed-in user's.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/async/frame_scheduler.h"
#include "model/async/value_signal.h"
#include "model/home/pulse_rules.h"
#include "model/json.h"
#include "model/missions.h"
#include "ui/home/home_hero.h"
#include "ui/home/pulse_sections.h"

class QScrollArea;
class QVBoxLayout;

namespace kivora {

class HomePulseSession;
class NavigationArea;
class PulseCard;

struct HomePageDeps {
  PulseSectionDeps pulse;
  HomeHeroDeps hero;
  // The learning banner at the top; none: no banner.
  std::function<QWidget*(QWidget* parent)> learningBanner;
  // The checklist of the signed-in account now.
  std::function<QList<MissionTask>()> missions;
  // The directory's featured servers: the reply of GET /discovery/guilds.
  std::function<QCoro::Task<Json>()> featured;
  // A directory card of a server whose press shows its preview.
  std::function<QWidget*(const Json& guild, QWidget* parent)> guildCard;
  // Steps on every presence change (the for-you section follows it).
  ValueSignal<int>* presenceSignal = nullptr;
};

// The block of featured servers; it loads once each time it is made.
class HomeFeaturedGuilds : public QWidget {
  Q_OBJECT
 public:
  HomeFeaturedGuilds(const HomePageDeps& deps, ScreenTexts texts, QPointer<NavigationArea> navigation,
                     QWidget* parent = nullptr);
  bool loading() const { return loading_; }
  const std::vector<Json>& guilds() const { return guilds_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  static QCoro::Task<void> load(QPointer<HomeFeaturedGuilds> self);
  void rebuild();

  std::function<QCoro::Task<Json>()> fetch_;
  std::function<QWidget*(const Json& guild, QWidget* parent)> card_;
  ScreenTexts texts_;
  QPointer<NavigationArea> navigation_;
  bool loading_ = true;
  bool started_ = false;
  std::vector<Json> guilds_;
  QWidget* body_ = nullptr;
};

class HomePage : public QWidget {
  Q_OBJECT
 public:
  explicit HomePage(HomePageDeps deps, QWidget* parent = nullptr);
  ~HomePage() override;

  HomePulseSession* watched() const;
  int refreshCounter() const { return refreshCounter_; }
  HomeArrangement arrangement() const { return layout_.arrangement; }
  int sideWidth() const { return layout_.sideWidth; }
  QScrollArea* scrollArea() const { return scroll_; }
  HomeHero* hero() const { return hero_; }
  HomeFeaturedGuilds* featured() const { return featured_; }
  PulseSection* liveSection() const { return live_; }
  PulseSection* trendingSection() const { return trending_; }
  PulseSection* forYouSection() const { return forYou_; }
  PulseSection* globalSection() const { return global_; }
  QWidget* newsCard() const { return news_; }
  QWidget* sideList() const { return side_; }
  // The blocks in reading order as laid out now.
  QList<QWidget*> blocks() const;

  // Reloads the feed and the pulse, then raises the refresh counter.
  QCoro::Task<void> refresh();
  // Runs the rebuild that is due now (tests).
  void flush();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stateChanged();
  // What the last build read, as keys that change with it.
  QString sectionsKey() const;
  QString activityKey() const;
  qint64 voiceKey() const;
  void adoptSession();
  void requestRebuild(bool sections, bool forYou, bool live);
  void rebuildNow();
  void arrange(bool force);
  void chainTabs();
  QWidget* makeNews(QWidget* parent);
  QWidget* makeSide(QWidget* parent);
  void updateFeatured();

  HomePageDeps deps_;
  QScrollArea* scroll_;
  QWidget* content_;
  QWidget* arrangementBox_;
  HomeHero* hero_ = nullptr;
  PulseSection* greeting_ = nullptr;
  PulseSection* live_ = nullptr;
  PulseSection* trending_ = nullptr;
  PulseSection* forYou_ = nullptr;
  PulseSection* global_ = nullptr;
  HomeFeaturedGuilds* featured_ = nullptr;
  QWidget* news_ = nullptr;
  QWidget* side_ = nullptr;
  QPointer<HomePulseSession> watched_;
  QList<QMetaObject::Connection> sessionLinks_;
  HomeLayout layout_;
  bool arranged_ = false;
  int refreshCounter_ = 0;
  int featuredKey_ = -1;
  // What the last build read, so a state change that leaves it alone
  // rebuilds nothing.
  QString seenKey_;
  qint64 seenVoice_ = -1;
  QString seenActivity_;
  bool pendingSections_ = false, pendingForYou_ = false, pendingLive_ = false;
  FrameScheduler frames_;
  int rebuildSlot_ = -1;
  // The drag past the top that refreshes on the phone layout.
  std::optional<int> pullFrom_;
  bool refreshing_ = false;
};

}  // namespace kivora
