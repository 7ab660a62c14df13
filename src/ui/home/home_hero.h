#pragma once
// The rotating banner of the home page: one hero item at a time, advancing
// by itself only while it is on screen, in the foreground, undisturbed and
// its page current; arrows, dots and the Left and Right keys step through
// the items; each item's impression is counted once, the first time it is
// really seen. The options menu hides the hero, switches the data saver or
// explains why an item shows. The spotlight form shows one item with a close
// button instead.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "model/async/clock.h"
#include "model/async/frame_scheduler.h"
#include "model/home/home_feed.h"
#include "ui/home/home_actions.h"
#include "ui/home/home_hero_art_rules.h"
#include "ui/screen_texts.h"

class QAbstractScrollArea;
class QLabel;
class QHBoxLayout;

namespace kivora {

class HomeFeedSession;
class HomeHeroArt;
class HomeHeroFade;
class HomePulseSession;
class KButton;
class KIcon;

struct HomeHeroDeps {
  HomeActions actions;
  ScreenTexts texts;
  // Calls back on every change of the state (the page, the user, the
  // language are read from it).
  Follow follow;
  Clock* clock = nullptr;
  // Whether the window may be seen now.
  std::function<bool()> foreground;
};

class HomeHero : public QWidget {
  Q_OBJECT
 public:
  HomeHero(HomeHeroDeps deps, bool explore, QString page, QWidget* parent = nullptr);
  ~HomeHero() override;

  enum class Shows { hidden, carousel, placeholder, nothing };
  Shows shows() const { return shows_; }
  const std::vector<HomeItem>& items() const { return items_; }
  int index() const { return rotation_.index; }
  const HomeItem* current() const;
  bool active() const;
  bool rotating() const { return timer_.active(); }
  bool hovered() const { return hovered_; }
  bool focusedInside() const { return focused_; }
  bool menuOpen() const { return menuOpen_; }
  bool visibleOnScreen() const { return visible_; }
  HomeHeroArt* card() const { return card_; }
  QList<QWidget*> dots() const;
  KIcon* moreButton() const { return more_; }
  KButton* showButton() const { return showButton_; }
  QLabel* hiddenLabel() const { return hiddenLabel_; }
  // The progress of the cross-fade (1 when none runs).
  double fadeProgress() const;

  void move(int delta);
  void selectDot(int index);
  // Opens the options menu for the current item; completes when it closed.
  QCoro::Task<void> options();
  // Measures on the next frame (tests flush the scheduler).
  FrameScheduler& frames() { return frames_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  QRect cardRect() const;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void dependenciesChanged();
  void stateChanged();
  void trackPage();
  void sessionChanged();
  void rebuild();
  void schedule();
  void measure();
  void requestMeasure();
  void scrolled();
  void startFade(const QString& fromId);
  HomeHeroArt* makeCard(const HomeItem& item, bool dataSaver);
  void prepareUpcomingLater();
  void prepareUpcoming();
  std::vector<HomeItem> computeItems() const;

  HomeHeroDeps deps_;
  bool explore_;
  QString page_;
  HeroRotation rotation_;
  QPointer<HomeFeedSession> session_;
  QPointer<HomePulseSession> pulseSession_;
  QPointer<QAbstractScrollArea> scrollArea_;
  QList<QMetaObject::Connection> sessionLinks_;
  QMetaObject::Connection scrollLink_;
  ScopedTimer timer_;
  ScopedTimer fadeTimer_;
  ScopedTimer prepareTimer_;
  FrameScheduler frames_;
  int measureSlot_ = -1;
  bool hovered_ = false;
  bool focused_ = false;
  bool visible_ = false;
  bool menuOpen_ = false;
  bool cardDataSaver_ = false;
  bool pageCurrent_ = true;
  bool measurePending_ = false;
  std::optional<QString> seenLanguage_;
  std::optional<QString> seenUser_;
  std::vector<HomeItem> items_;
  Shows shows_ = Shows::nothing;
  QString shownId_;
  QPixmap fadeFrom_;
  qint64 fadeStartMs_ = -1;

  HomeHeroArt* card_ = nullptr;
  // The next item's card, made hidden ahead of its turn (none while nothing
  // rotates).
  HomeHeroArt* upcoming_ = nullptr;
  bool upcomingDataSaver_ = false;
  HomeHeroFade* fade_ = nullptr;
  QWidget* nav_ = nullptr;
  QHBoxLayout* dotsRow_ = nullptr;
  KIcon* more_ = nullptr;
  KIcon* previous_ = nullptr;
  KIcon* next_ = nullptr;
  QWidget* hiddenRow_ = nullptr;
  QLabel* hiddenLabel_ = nullptr;
  KButton* showButton_ = nullptr;
};

// A hero in spotlight form with its margin, for the end of the server
// directory.
QWidget* exploreSpotlightCard(HomeHeroDeps deps, QWidget* parent = nullptr);

}  // namespace kivora
