/*
 * Shows the mission checklist in a desktop, phone or plain form and replaces the whole form when
 * something it depends on changes. MissionsPage::refresh compares a key made of the form and the
 * done flags with builtFrom_ and calls build() when they differ. The filter choices live in the
 * page, so they outlast the widgets; a form reports a new choice through a callback, and the
 * rebuild waits for the clock's next turn. The hero widget is made once and moved from form to
 * form, so it must leave the old one before that is deleted.
 */
#include "ui/learning/missions_page.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/layout/desktop_hero.h"
#include "ui/layout/desktop_sections.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/mobile_mission_kit.h"

namespace kivora {

namespace {

// A size of 0 and a weight of -1 leave that part of the default font alone. Plain text format
// keeps markup in a text from being interpreted. Wrapping is on by default; callers that need a
// single line turn it off.
QLabel* plainLabel(const QString& text, QWidget* parent, double size = 0, int weight = -1) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont f = label->font();
  if (size > 0) f.setPixelSize(static_cast<int>(size));
  if (weight >= 0) f.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(f);
  return label;
}

QProgressBar* progressBar(int height, double share, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // The share from 0 to 1 is mapped to thousandths, so 0.4 becomes 400 and small steps still show
  // on a wide bar.
  bar->setRange(0, 1000);
  bar->setValue(static_cast<int>(share * 1000));
  bar->setTextVisible(false);
  bar->setFixedHeight(height);
  return bar;
}

// The glyph of a desktop card, by the mission's key.
KIconData desktopGlyph(const QString& key) {
  if (key == QLatin1String("missionProfile")) return lineIcon(KLineGlyph::account);
  if (key == QLatin1String("missionServer")) return lineIcon(KLineGlyph::people);
  if (key == QLatin1String("missionMessage")) return lineIcon(KLineGlyph::chat);
  if (key == QLatin1String("missionCall")) return lineIcon(KLineGlyph::headphones);
  return lineIcon(KLineGlyph::shield);
}

// The glyph of a phone card, by the mission's place in the checklist.
KIconData phoneGlyph(int place) {
  static const KFillGlyph glyphs[] = {KFillGlyph::person, KFillGlyph::people, KFillGlyph::message, KFillGlyph::sound,
                                      KFillGlyph::crown};
  // A place outside the table takes the nearest end: 7 reads index 4, the crown.
  return fillIcon(glyphs[std::clamp(place, 0, 4)]);
}

// An always scrollable view around a column; the column is handed back.
QScrollArea* scrollingColumn(const QString& name, QWidget*& column) {
  // The column is not yet inside the scroll area. The caller gives it a layout, fills it and then
  // calls setWidget, which needs the layout to be in place and takes ownership of the column.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->viewport()->setAutoFillBackground(false);
  column = new QWidget;
  column->setAutoFillBackground(false);
  return scroll;
}

QString countText(const QList<MissionTask>& tasks, const QString& between) {
  // The total is the fixed kMissionTotal, not the length of the list, so an empty list still shows
  // the full total after the zero.
  return QString::number(missionsDone(tasks)) + between + QString::number(kMissionTotal);
}

// The band over a desktop card: secondary at 18 % into primary at 12 %.
class MissionBand : public QWidget {
 public:
  MissionBand(KIconData glyph, QWidget* parent) : QWidget(parent) {
    setFixedHeight(kMissions.bandHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new KAdaptiveIcon(glyph, kMissions.bandIcon, std::nullopt, QString(), this);
    icon->setColorRole([](const KivoraTheme& t) { return t.colors.primary; });
    layout->addWidget(icon, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KivoraTheme& theme = KivoraTheme::of(this);
    // Both ends of the gradient are translucent, so the card's own background tints the band.
    QColor from = theme.colors.secondary;
    from.setAlphaF(0.18);
    QColor to = theme.colors.primary;
    to.setAlphaF(0.12);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    QPainter p(this);
    p.fillRect(rect(), g);
  }
};

}  // namespace

// The second argument of setFilter asks for a scroll to the heading after the rebuild. Filter
// values are "all", "available" and "completed"; the same strings are used by the tabs, the hero
// buttons and the filter menu.
DesktopMissions::DesktopMissions(MissionsDeps deps, QList<MissionTask> tasks, QString filter,
                                 std::function<void(QString, bool)> setFilter, QWidget* hero, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("DesktopMissions"));
  // There is no tab for "available", so the first tab is active for every filter but "completed".
  const bool completed = filter == QLatin1String("completed");
  auto* all = new DesktopTextTab(QStringLiteral("allMissions"), !completed, false,
                                 [setFilter] { setFilter(QStringLiteral("all"), false); });
  all->setObjectName(QStringLiteral("missions-tab-all"));
  auto* done = new DesktopTextTab(QStringLiteral("completedMissions"), completed, false,
                                  [setFilter] { setFilter(QStringLiteral("completed"), false); });
  done->setObjectName(QStringLiteral("missions-tab-completed"));
  QLabel* count = plainLabel(countText(tasks, QStringLiteral(" / ")), nullptr, 0, QFont::Bold);
  count->setObjectName(QStringLiteral("missions-count"));
  count->setWordWrap(false);
  auto* bar = new DesktopSectionBar(lineIcon(KLineGlyph::home), QStringLiteral("missions"), {all, done}, {count});

  QList<QWidget*> children;
  if (hero) children << hero;
  // The only caller that passes true: this button sits in the hero above the list, so the page
  // moves down to the heading once the filter is applied.
  auto* available = new KButton(QStringLiteral("availableMissions"),
                                [setFilter] { setFilter(QStringLiteral("available"), true); },
                                KButton::Options{std::nullopt, true});
  available->setObjectName(QStringLiteral("missions-hero-available"));
  auto* finished = new KButton(QStringLiteral("completedMissions"),
                               [setFilter] { setFilter(QStringLiteral("completed"), false); },
                               KButton::Options{std::nullopt, true});
  finished->setObjectName(QStringLiteral("missions-hero-completed"));
  auto* heroHeader = new DesktopHero(deps_.t(QStringLiteral("missions")), deps_.t(QStringLiteral("missionsHint")),
                                     {available, finished});
  children << heroHeader;

  // Made without an action, because the handler needs the finished button as the anchor of its
  // menu; it is set a few lines below.
  auto* filters = new KButton(QStringLiteral("filters"), nullptr,
                              KButton::Options{lineIcon(KLineGlyph::settings), true});
  filters->setObjectName(QStringLiteral("missions-filters"));
  QPointer<KButton> filtersGuard(filters);
  filters->setOnPressed([filtersGuard, setFilter] {
    if (!filtersGuard) return;
    // The coroutine captures nothing and gets its state as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in this local closure, which is gone once
    // the press handler returns while the menu is still open.
    auto choose = [](QPointer<KButton> anchor, std::function<void(QString, bool)> set) -> QCoro::Task<void> {
      QCoro::Task<std::optional<QString>> asking =
          desktopChoice(anchor, {{QStringLiteral("all"), QStringLiteral("allMissions")},
                                 {QStringLiteral("available"), QStringLiteral("missionInProgress")},
                                 {QStringLiteral("completed"), QStringLiteral("completedMissions")}});
      const std::optional<QString> chosen = co_await std::move(asking);
      // A menu closed without a choice leaves the filter as it is. The anchor is checked again
      // because the form may have been rebuilt, and the button deleted, during the wait.
      if (chosen && anchor) set(*chosen, false);
    };
    detach(choose(filtersGuard, setFilter), "missions filter");
  });
  heading_ = desktopHeading(this, completed ? QStringLiteral("completedMissions") : QStringLiteral("availableMissions"),
                            filters);
  heading_->setObjectName(QStringLiteral("missions-heading"));
  children << heading_;

  QList<QWidget*> cards;
  for (const MissionTask& task : tasks)
    if (missionPasses(filter, task)) cards << card(task);
  // An empty result, such as "completed" before the first mission is done, shows the empty state
  // in place of the grid.
  if (cards.isEmpty()) {
    auto* empty = new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"),
                                 EmptyState::Options{QStringLiteral("empty-inbox"), QStringLiteral("thinking"), nullptr,
                                                     false});
    empty->setObjectName(QStringLiteral("missions-empty"));
    children << empty;
  } else {
    auto* grid = desktopGrid(cards, kMissions.columns);
    grid->setObjectName(QStringLiteral("missions-grid"));
    children << grid;
  }
  auto* page = new DesktopSectionPage(bar, children, this);
  // The scroll area is found by its object name inside the section page. If the name does not
  // match, scroll_ is null and scrollToHeading does nothing.
  scroll_ = page->findChild<QScrollArea*>(QStringLiteral("desktop-section-scroll"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
}

QWidget* DesktopMissions::card(const MissionTask& task) {
  // The builder captures copies of the task, the callback and the texts, so it needs neither the
  // caller's reference nor this widget whenever the card runs it.
  const MissionTask entry = task;
  const std::function<void(const QString&)> open = deps_.open;
  const ScreenTexts texts = deps_.texts;
  auto builder = [entry, open, texts](QWidget* parent, bool) -> QWidget* {
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MissionBand(desktopGlyph(entry.key), body));
    auto* inner = new QWidget(body);
    auto* text = new QVBoxLayout(inner);
    const int pad = kMissions.cardPadding;
    text->setContentsMargins(pad, pad, pad, pad);
    text->setSpacing(6);
    // Without a lookup function the key itself is shown. The reference to texts is good for the
    // builder's run only, so this helper must not be stored in a later callback.
    const auto t = [&texts](const QString& key) { return texts.t ? texts.t(key) : key; };
    QLabel* title = plainLabel(t(entry.key), inner, kMissions.cardTitle, QFont::Bold);
    title->setObjectName(QStringLiteral("mission-card-title"));
    title->setFixedHeight(kMissions.cardTitleBox);
    title->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->addWidget(title);
    // A mission counts as a single step: an open one reads "0 / 1 · " and a done one "1 / 1 · ",
    // each followed by its state. The bar below is likewise either empty or full.
    QLabel* line = plainLabel(QString::number(entry.done ? 1 : 0) + QStringLiteral(" / 1 · ") +
                                  t(entry.done ? QStringLiteral("missionCompleted") : QStringLiteral("missionInProgress")),
                              inner, kMissions.cardLine);
    line->setObjectName(QStringLiteral("mission-card-line"));
    setThemedTextColor(line, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    text->addWidget(line);
    QProgressBar* bar = progressBar(kMissions.barHeight, entry.done ? 1.0 : 0.0, inner);
    bar->setObjectName(QStringLiteral("mission-card-progress"));
    text->addWidget(bar);
    auto* buttons = new QWidget(inner);
    auto* wrap = new KWrapLayout(kMissions.buttonGap, buttons);
    auto* view = new KButton(QStringLiteral("missionView"), entry.action, buttons);
    view->setObjectName(QStringLiteral("mission-card-view"));
    wrap->addWidget(view);
    auto* help = new KButton(QStringLiteral("help"), [open] { if (open) open(QStringLiteral("help")); },
                             KButton::Options{std::nullopt, true}, buttons);
    help->setObjectName(QStringLiteral("mission-card-help"));
    wrap->addWidget(help);
    text->addWidget(buttons);
    column->addWidget(inner);
    return body;
  };
  // The card as a whole gets the same action as its view button, so a press on either leads to the
  // mission.
  auto* card = new DesktopHoverCard(builder, entry.action, kMissions.cardRadius);
  card->setObjectName(QStringLiteral("mission-card-") + entry.key);
  card->setAccessibleName(deps_.t(entry.key));
  return card;
}

void DesktopMissions::scrollToHeading() {
  if (!scroll_ || !heading_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int from = bar->value();
  // The heading's place is measured in the scrolled column and capped at the bar's end. With a
  // heading at 900 and a maximum of 700 the animation aims for 700; otherwise it would appear to
  // stop early.
  const int to = std::min(bar->maximum(), heading_->mapTo(scroll_->widget(), QPoint(0, 0)).y());
  const int ms = KMotion::of(this);
  // With a motion time of zero, or no clock to drive the animation, the view jumps straight to the
  // heading.
  if (ms == 0 || !deps_.clock) {
    bar->setValue(to);
    return;
  }
  if (!scrolling_) scrolling_ = new ClockAnimation(*deps_.clock, this);
  // The animation object is reused, so the handler of the last scroll has to go first. Left
  // connected, it would write positions from its old range on each tick as well.
  scrolling_->disconnect(this);
  QPointer<QScrollBar> guard(bar);
  connect(scrolling_, &ClockAnimation::ticked, this, [guard, from, to](double v) {
    // An eased value of 0.5 on the way from 100 to 500 gives 300. The guard covers a scroll bar
    // that is deleted while the animation runs.
    if (guard) guard->setValue(from + static_cast<int>(std::lround((to - from) * easeOutCubic(v))));
  });
  scrolling_->start(ms);
}

MissionsPage::MissionsPage(MissionsDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("MissionsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Forced, so the first form is built whatever the key comparison would say.
  refresh(true);
  if (deps_.follow) deps_.follow(this, [this] { refresh(false); });
}

DesktopMissions* MissionsPage::desktop() const { return qobject_cast<DesktopMissions*>(content_.data()); }

MissionsPage::Form MissionsPage::wantedForm() const {
  // The order decides when both checks hold: desktop comes before phone, and the plain form is
  // what remains.
  if (desktopPopovers(this)) return Form::desktop;
  if (isMobileTheme(this)) return Form::phone;
  return Form::plain;
}

QWidget* MissionsPage::hero() {
  // Made on the first request and reused from then on, so the hero keeps its state across
  // rebuilds. Without a factory the result is null, which the forms accept.
  if (!hero_ && deps_.hero) hero_ = deps_.hero(this);
  return hero_;
}

void MissionsPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A new size can call for another form; if it does not, the key is unchanged and nothing is
  // rebuilt.
  refresh(false);
}

void MissionsPage::refresh(bool force) {
  const QList<MissionTask> tasks = deps_.tasks ? deps_.tasks() : QList<MissionTask>{};
  // The key is the form's number, a colon and one digit per task. A form numbered 1 with tasks
  // done, open and done gives "1:101".
  QString from = QString::number(static_cast<int>(wantedForm())) + u':';
  for (const MissionTask& t : tasks) from += t.done ? u'1' : u'0';
  if (!force && from == builtFrom_) return;
  build();
}

void MissionsPage::build(bool scrollToHeading) {
  const QList<MissionTask> tasks = deps_.tasks ? deps_.tasks() : QList<MissionTask>{};
  form_ = wantedForm();
  // Has to be put together exactly as in refresh(); any difference would make every refresh
  // rebuild the page.
  builtFrom_ = QString::number(static_cast<int>(form_)) + u':';
  for (const MissionTask& t : tasks) builtFrom_ += t.done ? u'1' : u'0';
  int keptScroll = 0;
  // Read before the old form goes, so a desktop form that replaces another keeps its place. Coming
  // from a different form, it starts at 0.
  if (DesktopMissions* old = desktop(); old && old->scrollArea()) keptScroll = old->scrollArea()->verticalScrollBar()->value();
  // The hero carousel moves on to the new form; the old one goes.
  QWidget* carousel = hero();
  // Taken out of its parent first, since deleting the old form would delete the hero along with
  // its other children.
  if (carousel) carousel->setParent(nullptr);
  if (content_) {
    layout()->removeWidget(content_);
    // deleteLater leaves the old form alive until control is back in the event loop, so it is
    // hidden at once to keep it from showing beside the new one.
    content_->hide();
    content_->deleteLater();
  }
  QWidget* next = nullptr;
  if (form_ == Form::desktop) {
    QPointer<MissionsPage> self(this);
    auto setFilter = [self](QString filter, bool scroll) {
      if (!self) return;
      // Stored before the rebuild is scheduled, because build() hands filter_ to the next
      // DesktopMissions.
      self->filter_ = filter;
      // Rebuilt after the press that asked has finished with its button.
      self->deps_.clock->singleShot(0, [self, scroll] {
        if (self) self->build(scroll);
      });
    };
    auto* missions = new DesktopMissions(deps_, tasks, filter_, setFilter, carousel, this);
    next = missions;
  } else if (form_ == Form::phone) {
    next = phoneForm(tasks);
  } else {
    next = plainForm(tasks);
  }
  // Must be set before the lookup below, as desktop() reads content_.
  content_ = next;
  layout()->addWidget(next);
  next->show();
  if (DesktopMissions* d = desktop(); d && d->scrollArea()) {
    // Sizes the new column right away. A scroll bar clamps its value to its range, so without a
    // laid-out column the kept position could be cut short.
    d->scrollArea()->widget()->adjustSize();
    d->scrollArea()->verticalScrollBar()->setValue(keptScroll);
    if (scrollToHeading) {
      // Another rebuild may replace this form before the clock fires, so the callback holds a
      // guarded pointer.
      QPointer<DesktopMissions> guard(d);
      // Once the new column is laid out, so the heading's place is known.
      deps_.clock->singleShot(0, [guard] {
        if (guard) guard->scrollToHeading();
      });
    }
  }
}

QWidget* MissionsPage::phoneForm(const QList<MissionTask>& tasks) {
  const MissionsMetrics& m = kMissions;
  QWidget* column = nullptr;
  QScrollArea* scroll = scrollingColumn(QStringLiteral("missions-phone"), column);
  auto* list = new QVBoxLayout(column);
  list->setContentsMargins(m.phoneInset, 0, m.phoneInset, m.phoneBottom);
  list->setSpacing(12);
  // hero() returns the widget that build() has just detached; adding it to this layout gives it
  // its new parent.
  if (QWidget* carousel = hero()) list->addWidget(carousel);
  QPointer<MissionsPage> self(this);
  auto* tabs = new MobileTextTabs({{QStringLiteral("all"), deps_.t(QStringLiteral("allMissions"))},
                                   {QStringLiteral("done"), deps_.t(QStringLiteral("completedMissions"))}},
                                  doneOnly_ ? QStringLiteral("done") : QStringLiteral("all"), [self](QString value) {
                                    if (!self) return;
                                    // The phone form keeps its own flag, apart from filter_, so
                                    // its tabs do not change what the desktop form shows. The
                                    // rebuild is put off because it removes the very tabs whose
                                    // callback is running.
                                    self->doneOnly_ = value == QLatin1String("done");
                                    self->deps_.clock->singleShot(0, [self] {
                                      if (self) self->build();
                                    });
                                  });
  list->addWidget(tabs);

  auto* heroContent = new QWidget;
  auto* heroColumn = new QVBoxLayout(heroContent);
  heroColumn->setContentsMargins(m.phoneHeroInset, m.phoneHeroInset, m.phoneHeroInset, m.phoneHeroInset);
  heroColumn->setSpacing(4);
  auto* top = new QHBoxLayout;
  QLabel* title = plainLabel(deps_.t(QStringLiteral("kivoraMissions")), heroContent, m.phoneHeroTitle, 800);
  title->setWordWrap(false);
  // The text lies on the art of the hero, not on a themed surface, so it is white in every theme;
  // the shadow sets the title off against bright areas.
  title->setStyleSheet(QStringLiteral("color: white;"));
  auto* shadow = new QGraphicsDropShadowEffect(title);
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 160));
  title->setGraphicsEffect(shadow);
  top->addWidget(title, 1);
  auto* tag = new MobileColorTag(countText(tasks, QStringLiteral("/")), std::nullopt, fillIcon(KFillGlyph::check), true,
                                 heroContent);
  tag->setObjectName(QStringLiteral("missions-phone-count"));
  top->addWidget(tag);
  heroColumn->addLayout(top);
  QLabel* hint = plainLabel(deps_.t(QStringLiteral("missionsShortHint")), heroContent, m.phoneHeroHint);
  hint->setWordWrap(false);
  hint->setStyleSheet(QStringLiteral("color: white;"));
  heroColumn->addWidget(hint);
  // Converting the total to double avoids an integer division, which would give 0 until all
  // missions are done. With 2 of 5 done the share is 0.4.
  QProgressBar* bar = progressBar(m.phoneBarHeight, missionsDone(tasks) / double(kMissionTotal), heroContent);
  bar->setObjectName(QStringLiteral("missions-phone-progress"));
  // The track is white at 46 of 255, about 18 %, so the art shows through; only the filled part
  // takes its colour from the theme.
  setThemedStyleSheet(bar, [](const KivoraTheme& t) {
    return QStringLiteral("QProgressBar { background: rgba(255,255,255,46); border: none; border-radius: 2px; }"
                          "QProgressBar::chunk { background: %1; border-radius: 2px; }")
        .arg(t.colors.primary.name());
  });
  heroColumn->addWidget(bar);
  list->addWidget(new MobileArtHero(m.phoneHeroHeight, heroContent));

  QLabel* heading = plainLabel(deps_.t(doneOnly_ ? QStringLiteral("completedMissions")
                                                  : QStringLiteral("availableMissions")),
                               column, m.phoneHeading, QFont::Bold);
  heading->setObjectName(QStringLiteral("missions-phone-heading"));
  list->addWidget(heading);
  for (const MissionTask& task : missionPhoneOrder(tasks, doneOnly_)) {
    // The shown list is filtered and ordered by missionPhoneOrder, so the place is looked up by
    // key in the full list. That way a mission keeps its glyph when the tab changes.
    int place = 0;
    for (int i = 0; i < tasks.size(); ++i)
      if (tasks[i].key == task.key) place = i;
    const QString tag = deps_.t(task.done ? QStringLiteral("missionDone") : QStringLiteral("missionProgressReward"));
    auto* card = new MobileMissionCard(deps_.t(task.key), deps_.t(task.key + QStringLiteral("Detail")), tag, task.done,
                                       phoneGlyph(place), task.action, column);
    card->setProperty("missionKey", task.key);
    list->addWidget(card);
  }
  // The stretch takes up spare height, so a short list stays at the top.
  list->addStretch(1);
  scroll->setWidget(column);
  return scroll;
}

QWidget* MissionsPage::plainForm(const QList<MissionTask>& tasks) {
  const MissionsMetrics& m = kMissions;
  QWidget* column = nullptr;
  QScrollArea* scroll = scrollingColumn(QStringLiteral("missions-plain"), column);
  auto* list = new QVBoxLayout(column);
  // The list has no side margins, which lets the hero run the full width; the text block and each
  // tile's holder bring their own inset.
  list->setContentsMargins(0, 0, 0, m.plainInset);
  list->setSpacing(0);
  if (QWidget* carousel = hero()) list->addWidget(carousel);
  auto* block = new QWidget(column);
  auto* blockColumn = new QVBoxLayout(block);
  blockColumn->setContentsMargins(m.plainInset, m.plainInset, m.plainInset, m.plainInset);
  blockColumn->setSpacing(8);
  const KivoraTheme& theme = KivoraTheme::of(this);
  QLabel* title = plainLabel(deps_.t(QStringLiteral("missions")), block);
  title->setFont(theme.text.headlineSmall.font());
  blockColumn->addWidget(title);
  blockColumn->addWidget(plainLabel(deps_.t(QStringLiteral("missionsHint")), block));
  QLabel* count = plainLabel(countText(tasks, QStringLiteral(" / ")), block);
  count->setObjectName(QStringLiteral("missions-count"));
  blockColumn->addWidget(count);
  blockColumn->addWidget(progressBar(m.barHeight, missionsDone(tasks) / double(kMissionTotal), block));
  list->addWidget(block);
  // This form has no filter and shows the tasks in the order they came in; the leading icon, a
  // star or a dot, tells done from open.
  for (const MissionTask& task : tasks) {
    auto* leading = new KAdaptiveIcon(lineIcon(task.done ? KLineGlyph::star : KLineGlyph::dot), std::nullopt,
                                      std::nullopt, QString(), column);
    leading->setColorRole([](const KivoraTheme& t) { return t.colors.secondary; });
    auto* trailing = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), std::nullopt, std::nullopt, QString(), column);
    auto* tile = new KivoraTile(plainLabel(deps_.t(task.key), column),
                                KivoraTile::Options{leading, nullptr, trailing, task.action}, column);
    tile->setObjectName(QStringLiteral("mission-tile-") + task.key);
    auto* holder = new QWidget(column);
    auto* h = new QVBoxLayout(holder);
    h->setContentsMargins(m.plainInset, 0, m.plainInset, m.plainCardGap);
    // The tile sits in a panel inside a holder, and the holder's bottom margin makes the gap
    // between cards, as the list's own spacing is 0.
    h->addWidget(new Panel(tile, 0, holder));
    list->addWidget(holder);
  }
  list->addStretch(1);
  scroll->setWidget(column);
  return scroll;
}

}  // namespace kivora
