/*
 * Shows feed items one card at a time and turns them on a timer. Changes of feed, language, focus
 * or hover lead to rebuild(), which derives the display state and brings the child widgets in
 * line, and to schedule(), which arms or cancels the turn timer. measure() finds whether the hero
 * is in view; together with page, menu and foreground state this gates both turning and
 * impressions. The next card is made hidden ahead of its turn and swapped in under a fading
 * picture of the old one. After a change of items, rebuild() must precede schedule(), which reads
 * the new list.
 */
#include "ui/home/home_hero.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/home/home_pulse.h"
#include "state/home/home_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_icons.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/home_hero_art.h"
#include "ui/home/home_hero_menu.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"

namespace kivora {

namespace {

constexpr int kHeroDotSize = 44;
constexpr int kHeroHiddenHeight = 44;
constexpr int kHeroFrameMs = 16;
// How long after a cross-fade ends the next card is made ahead of its turn.
constexpr int kUpcomingAfterFadeMs = 400;

// One dot of the navigation row: a 44 x 44 button whose mark grows for the
// current item.
class HeroDot : public QAbstractButton {
 public:
  HeroDot(bool current, QWidget* parent) : QAbstractButton(parent), current_(current) {
    setFixedSize(kHeroDotSize, kHeroDotSize);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
  }
  bool current() const { return current_; }
  void setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor mark = current_ ? KivoraTheme::of(this).colors.primary : QColor(255, 255, 255, 150);
    // In the 44 pixel square the current mark is 22 wide and starts at x = 11; the others are 8
    // wide and start at x = 18.
    const double w = current_ ? 22 : 8;
    p.setBrush(mark);
    p.drawRoundedRect(QRectF((width() - w) / 2, (height() - 8) / 2.0, w, 8), 4, 4);
    if (hasFocus()) {
      p.setPen(QPen(KivoraTheme::of(this).focusColor, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(6, 10, -6, -10), 6, 6);
    }
  }

 private:
  bool current_;
};

// Fills both placeholders of a translated pattern: "{current} of {total}" with 2 and 5 gives "2 of
// 5". The caller passes a position that counts from one.
QString replacedPosition(QString text, int current, int total) {
  return text.replace(QLatin1String("{current}"), QString::number(current))
      .replace(QLatin1String("{total}"), QString::number(total));
}

}  // namespace

// Every timer and the frame scheduler run on the injected clock when there is one, so they share
// one time source with the fade. The rest of the constructor connects the outside signals and ends
// with a first full pass through dependenciesChanged().
HomeHero::HomeHero(HomeHeroDeps deps, bool explore, QString page, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      explore_(explore),
      page_(std::move(page)),
      timer_(deps_.clock ? *deps_.clock : Clock::system()),
      fadeTimer_(deps_.clock ? *deps_.clock : Clock::system()),
      prepareTimer_(deps_.clock ? *deps_.clock : Clock::system()),
      frames_(deps_.clock ? *deps_.clock : Clock::system()) {
  setObjectName(QStringLiteral("home-hero-focus"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Without this flag the layout would not ask heightForWidth(), and the hero's height would not
  // follow its width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  measureSlot_ = frames_.add([this] {
    // Cleared before measuring, so a scroll that comes later can request another frame. The
    // schedule() at the end restarts the turn timer that scrolled() cancelled, even when
    // visibility did not change.
    measurePending_ = false;
    measure();
    schedule();
  });
  // Focus is followed for the whole application because a dot or button inside the hero can take
  // it without the hero itself getting a focus event. Moves between two inner widgets leave the
  // flag as it is and cost nothing.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    const bool inside = now && (now == this || isAncestorOf(now));
    if (inside == focused_) return;
    focused_ = inside;
    update();
    rebuild();
    schedule();
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { schedule(); });
  connect(&KTickerSwitch::instance(), &KTickerSwitch::changed, this, [this] { schedule(); });
  if (deps_.follow) deps_.follow(this, [this] { stateChanged(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { dependenciesChanged(); });
  const QString compared = explore_ ? QStringLiteral("explore") : page_;
  // Set before dependenciesChanged(), whose schedule() call reads it through active().
  pageCurrent_ = deps_.actions.navigation && deps_.actions.navigation->page() == compared;
  dependenciesChanged();
}

// The callbacks hold a pointer to this object, so timers, frame slots and links are stopped before
// the members go.
HomeHero::~HomeHero() {
  timer_.cancel();
  fadeTimer_.cancel();
  prepareTimer_.cancel();
  frames_.clear();
  for (const auto& c : std::as_const(sessionLinks_)) disconnect(c);
  disconnect(scrollLink_);
}

// The index wraps over the list, so index 5 among 3 items gives item 2. The pointer leads into
// items_ and is valid only until the next rebuild() replaces that list; it is null when the list
// is empty.
const HomeItem* HomeHero::current() const {
  if (items_.empty()) return nullptr;
  return &items_[size_t(rotation_.index % int(items_.size()))];
}

// Tells whether the hero is really in front of the user. Both automatic turning and impressions
// depend on it, so a new reason to pause belongs here, followed by a schedule() call wherever that
// reason changes.
bool HomeHero::active() const {
  const bool resumed = deps_.foreground ? deps_.foreground() : true;
  const bool animations = KMotion::tickerEnabled(this);
  // A dialog or a menu over the page counts as another route on top.
  const bool routeCurrent = QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == window();
  return visible_ && resumed && animations && routeCurrent && pageCurrent_ && !menuOpen_;
}

// Explore shows just the first feed item. Elsewhere the pulse items are mixed in when there is a
// pulse session, and a session without data yet passes a null pulse.
std::vector<HomeItem> HomeHero::computeItems() const {
  std::vector<HomeItem> base = session_ ? session_->items() : std::vector<HomeItem>{};
  if (explore_) {
    if (base.empty()) return {};
    return {base.front()};
  }
  if (pulseSession_) {
    const HomePulse* pulse = pulseSession_->pulse() ? &*pulseSession_->pulse() : nullptr;
    return mixHomeHero(std::move(base), pulseHeroItems(pulse, deps_.texts.t));
  }
  return base;
}

// Binds the hero to the current feed and pulse sessions, then refreshes everything that depends on
// them. Links are remade when either session object differs, so repeated calls do not stack up
// duplicate connections.
void HomeHero::dependenciesChanged() {
  HomeArea* home = deps_.actions.home;
  if (!home) return;
  HomeFeedSession* feed = &home->feedSession();
  // The explore test is needed besides the page name, because exploreSpotlightCard() passes "home"
  // as its page too.
  HomePulseSession* pulse = (page_ == QLatin1String("home") && !explore_) ? &home->pulseSession() : nullptr;
  if (feed != session_ || pulse != pulseSession_) {
    for (const auto& c : std::as_const(sessionLinks_)) disconnect(c);
    sessionLinks_.clear();
    session_ = feed;
    pulseSession_ = pulse;
    sessionLinks_ << connect(feed, &HomeFeedSession::notified, this, [this] { sessionChanged(); });
    sessionLinks_ << connect(feed, &QObject::destroyed, this, [this] { stateChanged(); });
    if (pulse) sessionLinks_ << connect(pulse, &HomePulseSession::notified, this, [this] { sessionChanged(); });
  }
  seenUser_ = home->currentUserId();
  const QString language = deps_.texts.language ? deps_.texts.language() : QString();
  // The remembered language starts unset, so the first pass loads the feed even if the language is
  // an empty string; later passes load it when the language differs.
  if (!seenLanguage_ || *seenLanguage_ != language) {
    seenLanguage_ = language;
    detach(session_->load(), "home hero feed");
  }
  rebuild();
  requestMeasure();
  schedule();
}

// A different user or a missing session needs the full rebinding; for anything else it is enough
// to check the page.
void HomeHero::stateChanged() {
  HomeArea* home = deps_.actions.home;
  if (!home) return;
  if (!session_ || home->currentUserId() != seenUser_) {
    dependenciesChanged();
    return;
  }
  trackPage();
}

// Acts on the change, not on the state: leaving the page stops the turning, and coming back
// restarts it and loads the feed again.
void HomeHero::trackPage() {
  const QString compared = explore_ ? QStringLiteral("explore") : page_;
  const bool current = deps_.actions.navigation && deps_.actions.navigation->page() == compared;
  if (current != pageCurrent_) {
    pageCurrent_ = current;
    schedule();
    if (current && session_) detach(session_->load(), "home hero feed");
  }
}

void HomeHero::sessionChanged() {
  rebuild();
  schedule();
  requestMeasure();
}

// Derives the display state from the sessions and updates the children to match. It runs on every
// hover, focus, turn and data change, so long-lived children are created once and then updated,
// and the card is replaced just when its content differs.
void HomeHero::rebuild() {
  const QString previousId = shownId_;
  items_ = computeItems();
  // The order matters: hidden wins over available items, and items win over loading, so a reload
  // does not replace a visible card with the placeholder. Explore skips the placeholder and takes
  // no space while it loads.
  if (session_ && session_->hidden()) shows_ = Shows::hidden;
  else if (!items_.empty()) shows_ = Shows::carousel;
  else if (session_ && session_->loading() && !explore_) shows_ = Shows::placeholder;
  else shows_ = Shows::nothing;

  auto text = [this](const char* key) {
    return deps_.texts.t ? deps_.texts.t(QString::fromLatin1(key)) : QString::fromLatin1(key);
  };
  if (!hiddenRow_) {
    hiddenRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(hiddenRow_);
    row->setContentsMargins(12, 0, 12, 0);
    hiddenLabel_ = new QLabel(hiddenRow_);
    hiddenLabel_->setObjectName(QStringLiteral("home-hidden"));
    row->addWidget(hiddenLabel_, 1);
    // The button's callback holds a guarded pointer, so a press handled after the hero is gone
    // does nothing.
    QPointer<HomeHero> self(this);
    KButton::Options secondary;
    secondary.secondary = true;
    showButton_ = new KButton(QStringLiteral("homeShow"), [self] {
      if (self && self->session_) detach(self->session_->show(), "home hero show");
    }, secondary, hiddenRow_);
    showButton_->setObjectName(QStringLiteral("home-show"));
    row->addWidget(showButton_);
  }
  hiddenLabel_->setText(text("homeHidden"));
  hiddenRow_->setVisible(shows_ == Shows::hidden);

  const HomeItem* item = current();
  const bool dataSaver = session_ && session_->dataSaver();
  // Left empty outside the carousel, which makes the comparison below fail and drops any card
  // still there.
  const QString id = shows_ == Shows::carousel && item ? item->id() : QString();
  // The title is compared as well as the id, because the same item can return with new text. When
  // all match, hover and focus rebuilds keep the card and its loaded picture.
  const bool sameCard = card_ && id == shownId_ && card_->item().title() == (item ? item->title() : QString()) &&
                        cardDataSaver_ == dataSaver;
  if (!sameCard) {
    // The old card's picture fades out over the new one.
    const QPixmap previous = card_ && card_->isVisible() && !id.isEmpty() ? card_->grab() : QPixmap();
    // The picture was grabbed first, while the card still existed. Deletion is deferred so that a
    // rebuild started from one of the card's own handlers does not free it mid-call.
    if (card_) card_->deleteLater();
    card_ = nullptr;
    if (shows_ == Shows::carousel && item) {
      // The prepared card is taken over when item, title and data saver setting still match;
      // clearing upcoming_ afterwards keeps prepareUpcoming() from deleting the card now on show.
      if (upcoming_ && upcoming_->item().id() == item->id() && upcoming_->item().title() == item->title() &&
          upcomingDataSaver_ == dataSaver) {
        // Made and drawn ahead of its turn.
        card_ = upcoming_;
        upcoming_ = nullptr;
        card_->setGeometry(cardRect());
      } else {
        card_ = makeCard(*item, dataSaver);
      }
      // Placed at the bottom so that the buttons, the dots and the fading picture stay above it.
      card_->lower();
      card_->show();
      cardDataSaver_ = dataSaver;
    }
    shownId_ = id;
    fadeFrom_ = previous;
    // Fades between two different items only. The first card has no predecessor, a new title under
    // the same id swaps at once, and a card that was not visible left no picture.
    if (!previousId.isEmpty() && !id.isEmpty() && previousId != id && !previous.isNull()) startFade(previousId);
    prepareUpcomingLater();
  }

  if (!more_) {
    QPointer<HomeHero> self(this);
    // Explore offers a single button that hides the hero directly; elsewhere the button opens the
    // menu of options().
    if (explore_) {
      more_ = new KIcon(KIconData(KLineGlyph::close), QStringLiteral("homeHideForever"), [self] {
        if (self && self->session_) detach(self->session_->hide(), "home hero hide");
      }, this);
    } else {
      more_ = new KIcon(KIconData(KLineGlyph::more), QStringLiteral("more"), [self] {
        if (self) detach(self->options(), "home hero options");
      }, this);
    }
    more_->setObjectName(QStringLiteral("home-hero-more"));
  }
  more_->setVisible(shows_ == Shows::carousel);
  more_->raise();

  if (!nav_ && !explore_) {
    nav_ = new QWidget(this);
    auto* row = new QHBoxLayout(nav_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<HomeHero> self(this);
    previous_ = new KIcon(KIconData(KLineGlyph::back), QStringLiteral("homePrevious"), [self] {
      if (self) self->move(-1);
    }, nav_);
    previous_->setObjectName(QStringLiteral("home-hero-previous"));
    row->addWidget(previous_);
    dotsRow_ = new QHBoxLayout;
    dotsRow_->setSpacing(0);
    row->addLayout(dotsRow_);
    next_ = new KIcon(KIconData(KLineGlyph::forward), QStringLiteral("homeNext"), [self] {
      if (self) self->move(1);
    }, nav_);
    next_->setObjectName(QStringLiteral("home-hero-next"));
    row->addWidget(next_);
  }
  if (nav_) {
    const int count = int(items_.size());
    const int currentDot = rotation_.index % std::max(1, count);
    // The dots stay while their number does (one may hold the focus).
    if (dotsRow_->count() != count) {
      // takeAt() hands over the layout item but not its widget, so both are released here, the dot
      // later because its own click may have led to this rebuild.
      while (QLayoutItem* old = dotsRow_->takeAt(0)) {
        if (QWidget* w = old->widget()) w->deleteLater();
        delete old;
      }
    }
    // Runs when the number is unchanged and updates the dots in place. After the clearing above
    // the row is empty and the next loop makes them all: going from 3 items to 4 drops three dots
    // and makes four.
    for (int i = 0; i < count && dotsRow_->count() == count; ++i) {
      // The cast holds because nothing but HeroDot widgets is added to this row.
      auto* dot = static_cast<HeroDot*>(dotsRow_->itemAt(i)->widget());
      dot->setCurrent(i == currentDot);
      const QString tip = replacedPosition(text("homePosition"), i + 1, count);
      dot->setToolTip(tip);
      dot->setAccessibleName(tip);
    }
    for (int i = dotsRow_->count(); i < count; ++i) {
      auto* dot = new HeroDot(i == currentDot, nav_);
      dot->setObjectName(QStringLiteral("home-hero-dot-") + QString::number(i));
      const QString tip = replacedPosition(text("homePosition"), i + 1, count);
      dot->setToolTip(tip);
      dot->setAccessibleName(tip);
      QPointer<HomeHero> self(this);
      connect(dot, &QAbstractButton::clicked, this, [self, i] {
        if (self) self->selectDot(i);
      });
      dotsRow_->addWidget(dot);
    }
    const bool arrows = (hovered_ || focused_) && !KivoraTheme::of(this).mobileMarker;
    previous_->setVisible(arrows);
    next_->setVisible(arrows);
    nav_->setVisible(shows_ == Shows::carousel);
    nav_->raise();
  }
  if (item && shows_ == Shows::carousel) {
    // Screen readers get the title and the position, for example "News, 1 of 3" with a pattern of
    // that form.
    setAccessibleName(item->title() + QStringLiteral(", ") +
                      replacedPosition(text("homePosition"), rotation_.index % int(items_.size()) + 1,
                                       int(items_.size())));
  } else {
    setAccessibleName(shows_ == Shows::hidden ? text("homeHidden") : QString());
  }
  // The display state or card may have changed the wanted height, so the parent layout is told to
  // ask again.
  updateGeometry();
  // The handler ignores its argument, so it serves as the layout pass for children that were just
  // made, shown or replaced.
  resizeEvent(nullptr);
  update();
}

// The outgoing card's picture over the incoming card, fading out.
class HomeHeroFade : public QWidget {
 public:
  // Mouse events pass through, so the incoming card can be pressed while the old picture is still
  // fading over it.
  explicit HomeHeroFade(HomeHero* hero) : QWidget(hero), hero_(hero) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("home-hero-fade"));
  }
  QPixmap from;

 protected:
  void paintEvent(QPaintEvent*) override {
    const double progress = hero_->fadeProgress();
    if (progress >= 1 || from.isNull()) return;
    QPainter p(this);
    p.setOpacity(1 - progress);
    p.drawPixmap(0, 0, from);
  }

 private:
  HomeHero* hero_;
};

// Builds a card for an item. The action label depends on membership at this moment, and the
// callback keeps its own copy of the item because items_ may be replaced before the press.
HomeHeroArt* HomeHero::makeCard(const HomeItem& item, bool dataSaver) {
  HomeHeroArt::Options o;
  o.dataSaver = dataSaver;
  o.compact = explore_;
  o.actionKey = homeActionLabel(item, [this](const QString& g) { return deps_.actions.isMember(g); });
  QPointer<HomeHero> self(this);
  o.onAction = [self, item] {
    if (self) detach(activateHomeItem(self, self->deps_.actions, item), "home hero action");
  };
  return new HomeHeroArt(item, o, this);
}

void HomeHero::prepareUpcomingLater() {
  // Well after the cross-fade, in the seconds before the next turn: the card
  // that comes next is made and drawn hidden, so the frame that brings it in
  // only copies pictures.
  QPointer<HomeHero> self(this);
  prepareTimer_.start(qint64(kHomeHeroCrossFadeMs) + kUpcomingAfterFadeMs, [self] {
    if (self) self->prepareUpcoming();
  });
}

void HomeHero::prepareUpcoming() {
  const bool rotates = shows_ == Shows::carousel && items_.size() >= 2 && !explore_ && width() > 0;
  // Wraps like the turn itself: after index 2 of 3 the next is 0. Null means nothing will turn,
  // and any prepared card is then dropped.
  const HomeItem* next = rotates ? &items_[size_t((rotation_.index + 1) % int(items_.size()))] : nullptr;
  const bool dataSaver = session_ && session_->dataSaver();
  // Size counts too, since the prepared drawing was made for one size and a resized hero needs a
  // new one.
  if (upcoming_ && next && upcoming_->item().id() == next->id() && upcoming_->item().title() == next->title() &&
      upcomingDataSaver_ == dataSaver && upcoming_->size() == cardRect().size())
    return;
  if (upcoming_) upcoming_->deleteLater();
  upcoming_ = nullptr;
  if (!next) return;
  upcoming_ = makeCard(*next, dataSaver);
  upcomingDataSaver_ = dataSaver;
  upcoming_->hide();
  upcoming_->setGeometry(cardRect());
  // Comes after setGeometry(), so the drawing is made at the size the card will be shown in.
  upcoming_->prepare();
}

void HomeHero::startFade(const QString&) {
  fadeTimer_.cancel();
  if (!fade_) fade_ = new HomeHeroFade(this);
  fade_->from = fadeFrom_;
  fade_->setGeometry(rect());
  // The picture goes above the new card, then the controls go above the picture so that they do
  // not fade with it.
  fade_->raise();
  if (more_) more_->raise();
  if (nav_) nav_->raise();
  fade_->show();
  const int ms = KMotion::of(this, int(kHomeHeroCrossFadeMs));
  // With no animation time the new card appears at once; the start mark of -1 makes fadeProgress()
  // report a finished fade.
  if (ms <= 0) {
    fadeStartMs_ = -1;
    fade_->hide();
    return;
  }
  Clock& clock = deps_.clock ? *deps_.clock : Clock::system();
  fadeStartMs_ = clock.monotonicMs();
  QPointer<HomeHero> self(this);
  fadeTimer_.startPeriodic(kHeroFrameMs, [self, ms] {
    if (!self) return;
    if (self->fadeProgress() >= 1) {
      // At the end the timer stops and both copies of the picture are released, so no full-size
      // pixmap is kept between turns.
      self->fadeTimer_.cancel();
      self->fadeStartMs_ = -1;
      self->fadeFrom_ = QPixmap();
      if (self->fade_) {
        self->fade_->from = QPixmap();
        self->fade_->hide();
      }
    }
    if (self->fade_) self->fade_->update();
  });
  Q_UNUSED(ms);
}

// Runs from 0 to 1, and 1 also stands for no fade. If the duration were 400 ms, 100 ms after the
// start would give 0.25, and the old picture would be painted at 0.75 opacity.
double HomeHero::fadeProgress() const {
  if (fadeStartMs_ < 0) return 1;
  Clock& clock = deps_.clock ? *deps_.clock : Clock::system();
  const int ms = KMotion::of(this, int(kHomeHeroCrossFadeMs));
  if (ms <= 0) return 1;
  return std::clamp(double(clock.monotonicMs() - fadeStartMs_) / ms, 0.0, 1.0);
}

QList<QWidget*> HomeHero::dots() const {
  QList<QWidget*> out;
  if (!dotsRow_) return out;
  for (int i = 0; i < dotsRow_->count(); ++i)
    if (QWidget* w = dotsRow_->itemAt(i)->widget()) out << w;
  return out;
}

// The one place that arms the turn timer. It cancels first, so calling it after any change is
// enough: either the hero may turn and a full interval starts again, or it stays still. Hover and
// focus hold the card for someone reading or using it.
void HomeHero::schedule() {
  timer_.cancel();
  if (!session_ || session_->hidden() || explore_) return;
  if (items_.size() < 2 || KMotion::animationsDisabled(this) || hovered_ || focused_ || !active()) return;
  // Until a feed has arrived the interval is 8 seconds, passed on as 8000 ms.
  const qint64 seconds = session_->feed() ? session_->feed()->rotateSeconds() : 8;
  QPointer<HomeHero> self(this);
  timer_.start(seconds * 1000, [self] {
    if (self) self->move(1);
  });
}

// Shared by the timer, the arrow buttons and the arrow keys. The final measure() reports an
// impression for the new card without waiting for a scroll or resize.
void HomeHero::move(int delta) {
  rotation_.select(rotation_.index + delta, int(items_.size()));
  rebuild();
  schedule();
  measure();
}

void HomeHero::selectDot(int index) {
  rotation_.select(index, int(items_.size()));
  rebuild();
  schedule();
  measure();
}

void HomeHero::requestMeasure() {
  measurePending_ = true;
  frames_.request(measureSlot_);
}

void HomeHero::scrolled() {
  // A scroll burst costs one measurement per frame.
  timer_.cancel();
  if (measurePending_) return;
  requestMeasure();
}

void HomeHero::measure() {
  // The nearest enclosing scroll area, followed for its scrolling.
  QAbstractScrollArea* area = nullptr;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if ((area = qobject_cast<QAbstractScrollArea*>(w))) break;
  // The link is remade just when the enclosing area differs, for example after the hero is moved
  // to another parent.
  if (area != scrollArea_) {
    disconnect(scrollLink_);
    scrollArea_ = area;
    if (area)
      scrollLink_ = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  }
  bool nowVisible = false;
  if (isVisible() && width() > 0 && height() > 0) {
    // Both rectangles are in window coordinates so that they can be compared. A hero at y = 700 in
    // a viewport that ends at 720 overlaps by 20 rows and counts as visible; any overlap is
    // enough.
    const QRect mine(mapTo(window(), QPoint(0, 0)), size());
    QRect viewport = window()->rect();
    if (area) viewport = QRect(area->viewport()->mapTo(window(), QPoint(0, 0)), area->viewport()->size());
    const QRect overlap = mine.intersected(viewport);
    nowVisible = overlap.width() > 0 && overlap.height() > 0;
  }
  if (nowVisible != visible_) {
    visible_ = nowVisible;
    schedule();
  }
  // Evaluated on each measurement, so the session can receive the same item's impression more than
  // once.
  if (active() && session_ && !session_->hidden() && !items_.empty())
    session_->event(*current(), QStringLiteral("impression"));
}

// Opens the menu and carries out the choice. The hero can be destroyed during either wait, so the
// guarded pointer is tested after each before a member is touched.
QCoro::Task<void> HomeHero::options() {
  const HomeItem* item = current();
  if (!item || !session_) co_return;
  QPointer<HomeHero> self(this);
  // Stops turning through active() while the menu is up, so the item does not change underneath
  // it.
  menuOpen_ = true;
  schedule();
  auto text = [this](const char* key) {
    return deps_.texts.t ? deps_.texts.t(QString::fromLatin1(key)) : QString::fromLatin1(key);
  };
  QList<QPair<QString, QString>> choices;
  choices << qMakePair(QStringLiteral("hide"), text("homeHideForever"));
  choices << qMakePair(QStringLiteral("data"),
                       (session_->dataSaver() ? QStringLiteral("\u2713 ") : QString()) + text("homeDataSaver"));
  choices << qMakePair(QStringLiteral("why"), text("homeWhy"));
  QPointer<QWidget> button(more_);
  QCoro::Task<std::optional<QString>> asking = homeChoice(more_, choices);
  const std::optional<QString> chosen = co_await std::move(asking);
  if (!self) co_return;
  // A menu closed without a choice gives an empty optional, which equals none of the three names
  // and falls through to the clean-up.
  if (chosen == QLatin1String("hide") && session_) {
    QCoro::Task<void> hiding = session_->hide();
    co_await std::move(hiding);
  } else if (chosen == QLatin1String("data") && session_) {
    QCoro::Task<void> toggling = session_->toggleDataSaver();
    co_await std::move(toggling);
  } else if (chosen == QLatin1String("why") && button) {
    QCoro::Task<void> explaining = homeExplanation(button, text("homeWhyText"));
    co_await std::move(explaining);
  }
  if (!self) co_return;
  // Cleared after the chosen step has finished, so the hero also stays still while the explanation
  // is open.
  menuOpen_ = false;
  rebuild();
  schedule();
}

// Height follows the display state: a fixed row when hidden, a base height by device kind while
// loading, the card's own answer in the carousel, and zero when there is nothing, which closes the
// gap in the page.
int HomeHero::heightForWidth(int width) const {
  switch (shows_) {
    case Shows::hidden:
      return kHeroHiddenHeight;
    case Shows::placeholder:
      return KivoraTheme::of(this).mobileMarker ? int(kHomeHero.basePhone) : int(kHomeHero.baseDesktop);
    case Shows::carousel:
      return card_ ? card_->heightForWidth(width) : int(kHomeHero.baseDesktop);
    case Shows::nothing:
      return 0;
  }
  return 0;
}

QSize HomeHero::sizeHint() const {
  // Widths below 480 are raised to it, so the hint is sensible even before the first layout; the
  // real height still comes from heightForWidth().
  const int w = std::max(width(), 480);
  return {w, heightForWidth(w)};
}

// Focused at 800 x 300, the card gets 796 x 296 at (2, 2).
QRect HomeHero::cardRect() const {
  // A focused hero draws its ring in the two pixels around the card.
  return focused_ ? rect().adjusted(2, 2, -2, -2) : rect();
}

// Places the children by hand, since they overlap and no layout manages them. rebuild() also calls
// it with a null event, so the argument must stay unused.
void HomeHero::resizeEvent(QResizeEvent*) {
  if (hiddenRow_) hiddenRow_->setGeometry(0, 0, width(), kHeroHiddenHeight);
  // The focus ring stays visible around the card.
  if (card_) card_->setGeometry(cardRect());
  // The card made ahead was drawn for the old size, so its renewal is put off in the same way as
  // after a turn.
  if (upcoming_ && upcoming_->size() != cardRect().size()) prepareUpcomingLater();
  if (fade_) fade_->setGeometry(rect());
  if (more_) {
    const QSize s = more_->sizeHint();
    more_->setGeometry(width() - s.width() - 10, 10, s.width(), s.height());
  }
  if (nav_) {
    const QSize s = nav_->sizeHint();
    // Capped at the hero's width, so a long row of dots does not start left of the edge.
    const int w = std::min(width(), s.width());
    nav_->setGeometry((width() - w) / 2, height() - s.height() - 2, w, s.height());
  }
  requestMeasure();
}

void HomeHero::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (shows_ == Shows::placeholder) {
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).container);
    p.drawRoundedRect(QRectF(rect()), kHomeHero.radius, kHomeHero.radius);
    return;
  }
  if (shows_ != Shows::carousel || !focused_) return;
  // Keyboard focus inside the hero shows as a ring in the primary colour.
  p.setPen(QPen(KivoraTheme::of(this).colors.primary, 2));
  p.setBrush(Qt::NoBrush);
  // A 2 pixel pen centred one pixel inside the edge fills exactly the margin that cardRect()
  // leaves free.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kHomeHero.radius, kHomeHero.radius);
}

bool HomeHero::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

void HomeHero::keyPressEvent(QKeyEvent* e) {
  // Repeats from a held key go to the base class, so one press moves one card.
  if (e->isAutoRepeat()) {
    QWidget::keyPressEvent(e);
    return;
  }
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
    move(e->key() == Qt::Key_Left ? -1 : 1);
    e->accept();
    return;
  }
  // Requires focus on the hero itself, so Enter on an inner button does not also run the card's
  // action.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && QApplication::focusWidget() == this && current()) {
    detach(activateHomeItem(this, deps_.actions, *current()), "home hero action");
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void HomeHero::enterEvent(QEnterEvent*) {
  hovered_ = true;
  // The rebuild shows the arrows, and schedule() then stops the turning until the pointer leaves.
  rebuild();
  schedule();
}

void HomeHero::leaveEvent(QEvent*) {
  hovered_ = false;
  rebuild();
  schedule();
}

// Visibility is left to the next frame's measurement, by which time the layout can have settled.
void HomeHero::showEvent(QShowEvent*) { requestMeasure(); }

void HomeHero::hideEvent(QHideEvent*) {
  // Hiding needs no measurement: the flag is cleared at once, so the timer stops with it.
  visible_ = false;
  schedule();
}

// Wraps a hero in explore mode with a 16 pixel margin. The page name given here is not used for
// the page check, which compares with "explore" in this mode.
QWidget* exploreSpotlightCard(HomeHeroDeps deps, QWidget* parent) {
  auto* frame = new QWidget(parent);
  frame->setObjectName(QStringLiteral("explore-spotlight"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(new HomeHero(std::move(deps), true, QStringLiteral("home"), frame));
  return frame;
}

}  // namespace kivora
