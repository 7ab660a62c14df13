/*
 * Builds the home page and keeps it current. Signals from the session, feed, voice, community and
 * presence sources lead to requestRebuild, which only collects flags; the frame scheduler later
 * calls rebuildNow, which renews the flagged sections and lets arrange place them by the viewport
 * width. The pulse sections live as long as the page and rebuild in place, while the news card,
 * the side list and the featured block are replaced. Loads and presses run as detached coroutines
 * that hold guarded pointers, since the page may go while they wait.
 */
#include "ui/home/home_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/home/home_area.h"
#include "state/home/home_feed_session.h"
#include "state/home/home_pulse_session.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/pulse_card.h"
#include "ui/home/pulse_pieces.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

constexpr int kBlockGap = 16;
constexpr int kMaxColumn = 1560;
// How far a drag past the top must pull before it refreshes.
constexpr int kPullDistance = 64;

KIconData homeGlyph(uint codePoint) { return lineIcon(static_cast<KLineGlyph>(codePoint)); }

// A clock given in the deps wins, so news dates and frame timing follow the same source; otherwise
// the system clock serves.
Clock& clockOf(const HomePageDeps& deps) { return deps.pulse.clock ? *deps.pulse.clock : Clock::system(); }

QVBoxLayout* stack(QWidget* box) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kBlockGap);
  return layout;
}

void addStack(QVBoxLayout* layout, const QList<QWidget*>& blocks) {
  // Null blocks are skipped, because the featured block exists only while updateFeatured wants it.
  for (QWidget* block : blocks)
    if (block) layout->addWidget(block);
  // The trailing stretch takes the spare height, so a short column keeps its blocks at the top.
  layout->addStretch(1);
}

// Opens (or joins) a news entry's server, then its channel.
QCoro::Task<void> openNews(HomeActions actions, QPointer<QWidget> context, QString guildId, QString channelId) {
  // A member goes straight to the server; anyone else goes through the join callback with an entry
  // that carries only the id.
  if (actions.isMember(guildId)) {
    if (!actions.navigation) co_return;
    QCoro::Task<void> selecting = actions.navigation->selectGuild(guildId);
    co_await std::move(selecting);
  } else if (actions.joinDiscoveryGuild) {
    QCoro::Task<void> joining = actions.joinDiscoveryGuild(context, Json{{"id", guildId.toStdString()}});
    co_await std::move(joining);
  }
  if (!actions.navigation) co_return;
  const std::optional<Guild>& open = actions.navigation->guild();
  // The channel is opened only if the wanted server is now the open one: a join that did not
  // happen leaves another server, or none, and the task ends here. An entry without a channel
  // stops at the server.
  if (!open || open->id() != guildId || channelId.isEmpty()) co_return;
  // A channel id that is not in the server's list selects nothing, and the server simply stays
  // open.
  for (const Channel& channel : open->channels()) {
    if (channel.id() != channelId) continue;
    QCoro::Task<void> selecting = actions.navigation->selectChannel(channel);
    co_await std::move(selecting);
    co_return;
  }
}

QCoro::Task<void> pressNews(QPointer<QWidget> context, HomeActions actions, QString guildId, QString channelId) {
  if (!context) co_return;
  // The lambda hands everything to openNews by value, so that coroutine owns its copies and does
  // not lean on the lambda's captures while it waits.
  QCoro::Task<void> running = perform(context, [actions, context, guildId, channelId]() {
    return openNews(actions, context, guildId, channelId);
  });
  co_await std::move(running);
}

// QCoro tasks start when they are created, so both are already under way here. Waiting for them in
// turn takes as long as the slower one, not the sum.
QCoro::Task<void> awaitBoth(QCoro::Task<void> a, QCoro::Task<void> b) {
  co_await std::move(a);
  co_await std::move(b);
}

}  // namespace

HomeFeaturedGuilds::HomeFeaturedGuilds(const HomePageDeps& deps, ScreenTexts texts, QPointer<NavigationArea> navigation,
                                       QWidget* parent)
    : QWidget(parent), fetch_(deps.featured), card_(deps.guildCard), texts_(std::move(texts)),
      navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("home-featured"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // loading_ starts true, so this first build shows the busy bar; the request itself waits for
  // showEvent.
  rebuild();
}

void HomeFeaturedGuilds::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A block that is hidden and shown again keeps its result: started_ allows one request per
  // instance.
  if (started_) return;
  started_ = true;
  detach(load(QPointer<HomeFeaturedGuilds>(this)), "home featured servers");
}

// Static with a guarded pointer, because updateFeatured can replace the block while the reply is
// on its way. self is tested after the wait, before any member is touched.
QCoro::Task<void> HomeFeaturedGuilds::load(QPointer<HomeFeaturedGuilds> self) {
  if (!self) co_return;
  // The callback is copied into the coroutine, so it survives the block for the length of the
  // call.
  std::function<QCoro::Task<Json>()> fetch = self->fetch_;
  if (fetch) {
    try {
      QCoro::Task<Json> asking = fetch();
      Json reply = co_await std::move(asking);
      if (!self) co_return;
      self->guilds_ = objects(field(reply, "guilds"));
    } catch (...) {
      // A failed list stays as it was; only "explore" shows.
    }
  }
  if (!self) co_return;
  // Success, failure and a missing callback all arrive here, so the busy bar goes away in each
  // case.
  self->loading_ = false;
  self->rebuild();
}

// Makes a complete new body from loading_ and guilds_, then swaps it for the old card. It runs in
// the constructor and once more when load ends.
void HomeFeaturedGuilds::rebuild() {
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (loading_) {
    auto* progress = new QProgressBar(box);
    // A range of 0 to 0 makes Qt draw a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    progress->setAccessibleName(texts_.t ? texts_.t(QStringLiteral("loading")) : QString());
    column->addWidget(progress);
  }
  if (!guilds_.empty() && card_) {
    const double s = KTextScaler::application().scale(16);
    // The strip grows six units for each unit the size 16 text gains: a scaled size of 16 gives
    // 270, and 20 gives 270 + 6 * 4 = 294.
    const int height = int(270 + 6 * (s - 16));
    // Copies of the maker share this one list, which stays valid whatever later happens to
    // guilds_.
    auto guilds = std::make_shared<std::vector<Json>>(guilds_);
    auto maker = [card = card_, guilds](int index, QWidget* holder) { return card((*guilds)[size_t(index)], holder); };
    column->addWidget(new PulseStrip(int(guilds->size()), 240, height, maker, box));
  }
  QPointer<NavigationArea> navigation = navigation_;
  auto* explore = new KButton(QStringLiteral("explore"), [navigation] {
    if (navigation) navigation->open(QStringLiteral("explore"));
  }, KButton::Options{std::nullopt, true}, box);
  explore->setObjectName(QStringLiteral("home-explore"));
  column->addWidget(explore, 0, Qt::AlignLeft);
  auto* card = new PulseCard(texts_.t ? texts_.t(QStringLiteral("featuredServers")) : QString(), homeGlyph(59667),
                             nullptr, box, 16, this);
  if (body_) body_->deleteLater();
  body_ = card;
  layout()->addWidget(card);
}

HomePage::HomePage(HomePageDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), frames_(clockOf(deps_)) {
  setObjectName(QStringLiteral("home-page"));
  setFocusPolicy(Qt::StrongFocus);
  // The slot has to exist before adoptSession below, which already requests a rebuild through it.
  rebuildSlot_ = frames_.add([this] { rebuildNow(); });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("home-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that is always there keeps the viewport width independent of the content height, so
  // growing sections cannot flip the arrangement back and forth.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Presses and releases that reach the viewport feed the pull gesture in eventFilter.
  scroll_->viewport()->installEventFilter(this);
  outer->addWidget(scroll_);

  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("home-content"));
  auto* centre = new QHBoxLayout(content_);
  auto* column = new QWidget(content_);
  column->setMaximumWidth(kMaxColumn);
  centre->addWidget(column, 1);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  if (deps_.learningBanner)
    if (QWidget* banner = deps_.learningBanner(column)) columnLayout->addWidget(banner);
  greeting_ = new PulseGreeting(deps_.pulse, column);
  columnLayout->addWidget(greeting_);
  columnLayout->addSpacing(kBlockGap);
  hero_ = new HomeHero(deps_.hero, false, QStringLiteral("home"), column);
  columnLayout->addWidget(hero_);
  columnLayout->addSpacing(kBlockGap);
  arrangementBox_ = new QWidget(column);
  arrangementBox_->setObjectName(QStringLiteral("home-arrangement"));
  columnLayout->addWidget(arrangementBox_);
  columnLayout->addStretch(1);
  scroll_->setWidget(content_);

  // These four are made once as children of the box and keep their identity; arrange only moves
  // them between layouts.
  live_ = new PulseLiveSection(deps_.pulse, arrangementBox_);
  trending_ = new PulseTrendingSection(deps_.pulse, arrangementBox_);
  forYou_ = new PulseForYouSection(deps_.pulse, arrangementBox_);
  global_ = new PulseGlobalSection(deps_.pulse, arrangementBox_);
  live_->setObjectName(QStringLiteral("home-live"));
  trending_->setObjectName(QStringLiteral("home-trending"));
  forYou_->setObjectName(QStringLiteral("home-for-you"));
  global_->setObjectName(QStringLiteral("home-global"));

  if (deps_.hero.follow) deps_.hero.follow(this, [this] { stateChanged(); });
  if (deps_.pulse.actions.voice)
    connect(&deps_.pulse.actions.voice->revision(), &ValueSignalBase::changed, this, [this] { stateChanged(); });
  if (deps_.pulse.actions.community)
    connect(&deps_.pulse.actions.community->revision(), &ValueSignalBase::changed, this, [this] { stateChanged(); });
  // No key of this class covers presence, so each change asks for the for-you and live sections
  // directly instead of going through stateChanged.
  if (deps_.presenceSignal)
    connect(deps_.presenceSignal, &ValueSignalBase::changed, this, [this] { requestRebuild(false, true, true); });
  // Adopting first gives the sections their session before the first build; the direct call then
  // fills the page without waiting for a frame.
  adoptSession();
  rebuildNow();
}

HomePulseSession* HomePage::watched() const { return watched_; }

HomePage::~HomePage() {
  for (const QMetaObject::Connection& link : sessionLinks_) disconnect(link);
  // Balances the watch() made in adoptSession; watched_ is null if the session was destroyed
  // before the page.
  if (watched_) watched_->unwatch();
}

// Moves the page to the current pulse session and keeps watch() and unwatch() paired: the old
// links and watch end before the new ones begin. With an unchanged session it does nothing, so
// stateChanged and showEvent can call it each time.
void HomePage::adoptSession() {
  HomeArea* home = deps_.pulse.actions.home;
  if (!home) return;
  HomePulseSession* now = &home->pulseSession();
  // The guarded pointer clears when its session is destroyed, so a new session at the same address
  // still counts as new.
  if (now == watched_) return;
  for (const QMetaObject::Connection& link : sessionLinks_) disconnect(link);
  sessionLinks_.clear();
  if (watched_) watched_->unwatch();
  watched_ = now;
  // Notifications sent from inside watch() are not connected yet; the full rebuild requested at
  // the end covers them.
  now->watch();
  sessionLinks_ << connect(now, &HomePulseSession::notified, this, [this] { requestRebuild(true, true, true); });
  // The feed reaches this class through the news card, which belongs to the sections group, so
  // live and for-you are left alone.
  HomeFeedSession* feed = &home->feedSession();
  sessionLinks_ << connect(feed, &HomeFeedSession::notified, this, [this] { requestRebuild(true, false, false); });
  for (PulseSection* section : {greeting_, live_, trending_, forYou_, global_}) section->setSession(now);
  requestRebuild(true, true, true);
}

// Joins the language, the community revisions and the user id, for example "en|4|2|77" for guild
// revision 4, relationship revision 2 and user 77. A missing source leaves its part out.
QString HomePage::sectionsKey() const {
  QString key;
  if (deps_.pulse.texts.language) key += deps_.pulse.texts.language();
  if (CommunityArea* community = deps_.pulse.actions.community)
    key += QStringLiteral("|%1|%2").arg(community->guildsRevision()).arg(community->relationshipsRevision());
  if (deps_.pulse.session && deps_.pulse.session->user()) key += QStringLiteral("|") + deps_.pulse.session->user()->id();
  return key;
}

// The for-you servers follow the unread counts, which move with messages
// rather than with any one revision.
QString HomePage::activityKey() const {
  // Each server adds id:mentions/unread; to the key, so server 7 with 2 mentions and 5 unread
  // gives "7:2/5;". The order counts as well: a reordering alone changes the key.
  QString key;
  CommunityArea* community = deps_.pulse.actions.community;
  if (!community) return key;
  for (const PulseServerActivity& entry : pulseServersWithActivity(
           community->guilds(), [community](const Guild& g) { return community->guildUnread(g); }))
    key += entry.guild->id() + QLatin1Char(':') + QString::number(entry.mentions) + QLatin1Char('/') +
           QString::number(entry.unread) + QLatin1Char(';');
  return key;
}

qint64 HomePage::voiceKey() const {
  return deps_.pulse.actions.voice ? deps_.pulse.actions.voice->voiceStatesRevision() : 0;
}

void HomePage::stateChanged() {
  // The signal may come with a change of account; a new session requests its own full rebuild.
  adoptSession();
  const bool sections = sectionsKey() != seenKey_;
  const bool live = voiceKey() != seenVoice_;
  const bool forYou = activityKey() != seenActivity_;
  // A sections change takes the other two along, since language, servers and user matter to them
  // as well. The seen keys are stored by rebuildNow, not here, so further signals before the frame
  // ask again and merge into the same flags.
  if (sections || live || forYou) requestRebuild(sections, forYou || sections, live || sections);
}

void HomePage::requestRebuild(bool sections, bool forYou, bool live) {
  // Flags add up until rebuildNow clears them: a feed change (sections) and a presence change
  // (for-you and live) before the same rebuild together renew everything.
  pendingSections_ |= sections;
  pendingForYou_ |= forYou;
  pendingLive_ |= live;
  frames_.request(rebuildSlot_);
}

void HomePage::flush() { frames_.flush(); }

void HomePage::rebuildNow() {
  // arranged_ is false until the first arrange, so the constructor's call builds everything
  // whatever the flags say.
  const bool first = !arranged_;
  const bool sections = pendingSections_ || first;
  const bool forYou = pendingForYou_ || first;
  const bool live = pendingLive_ || first;
  // Cleared before the work, so a request raised while the sections rebuild is kept for a later
  // run.
  pendingSections_ = pendingForYou_ = pendingLive_ = false;
  // The keys are read before building, so a change during the build differs from the stored key
  // and is noticed at the next signal.
  seenKey_ = sectionsKey();
  seenActivity_ = activityKey();
  seenVoice_ = voiceKey();

  if (sections) {
    greeting_->rebuild();
    trending_->rebuild();
    global_->rebuild();
    QWidget* oldNews = news_;
    QWidget* oldSide = side_;
    news_ = makeNews(arrangementBox_);
    side_ = makeSide(arrangementBox_);
    // Hidden at once, because deleteLater keeps them as children of the box until the event loop
    // runs, and the old cards would show beside the new ones.
    for (QWidget* old : {oldNews, oldSide}) {
      if (!old) continue;
      old->hide();
      old->deleteLater();
    }
    // This has to come before arrange, which places the block featured_ points to.
    updateFeatured();
  }
  if (live) live_->rebuild();
  if (forYou) forYou_->rebuild();
  // New news, side and featured widgets are in no layout yet, so a sections build forces the
  // arrangement even at an unchanged width.
  arrange(sections);
  // A forced arrange has already chained the tabs; without one, the rebuilt live or for-you
  // contents need it here.
  if (!sections) chainTabs();
}

void HomePage::updateFeatured() {
  const HomePulse* pulse = watched_ && watched_->pulse() ? &*watched_->pulse() : nullptr;
  // The block stands in for an empty trending list. Until a pulse is loaded it stays away too.
  const bool wanted = pulse && pulse->trendingGuilds.empty();
  if (!wanted) {
    if (featured_) {
      featured_->hide();
      featured_->deleteLater();
    }
    // Null keeps blocks() and arrange from using a widget that is about to be deleted.
    featured_ = nullptr;
    featuredKey_ = -1;
    return;
  }
  // Ordinary rebuilds keep the block and its loaded list. A raised refresh counter makes a new
  // one, which fetches again: a block made at counter 0 is kept until refresh steps it to 1.
  if (featured_ && featuredKey_ == refreshCounter_) return;
  if (featured_) {
    featured_->hide();
    featured_->deleteLater();
  }
  featured_ = new HomeFeaturedGuilds(deps_, deps_.pulse.texts, deps_.pulse.actions.navigation, arrangementBox_);
  featuredKey_ = refreshCounter_;
}

QWidget* HomePage::makeNews(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  HomeArea* home = deps_.pulse.actions.home;
  const std::optional<HomeFeed>* feed = home ? &home->feedSession().feed() : nullptr;
  const std::vector<HomeNews> none;
  const std::vector<HomeNews>& news = feed && *feed ? (*feed)->news() : none;
  auto t = deps_.pulse.texts.t;
  // A missing home area and a feed that has not loaded both count as no news and show this text.
  if (news.empty()) column->addWidget(pulseMutedText(t(QStringLiteral("homeNewsEmpty")), 13, box));
  const QString language = deps_.pulse.texts.language ? deps_.pulse.texts.language() : QStringLiteral("en");
  const QDateTime now = clockOf(deps_).now();
  QPointer<HomePage> self(this);
  // At most four entries get a row: six news give rows for indexes 0 to 3, two give two.
  for (size_t i = 0; i < std::min<size_t>(4, news.size()); ++i) {
    const HomeNews& entry = news[i];
    QWidget* leading = nullptr;
    if (!entry.iconUrl.isEmpty()) {
      KivoraImage::Options options;
      options.width = 32;
      options.height = 32;
      options.thumbnail = true;
      options.cornerRadius = 8;
      auto* icon = new KivoraImage(entry.iconUrl, options, box);
      icon->setFixedSize(32, 32);
      leading = icon;
    } else {
      leading = new KAdaptiveIcon(homeGlyph(59697), 24, std::nullopt, QString(), box);
    }
    const auto [key, n] = homeRelativeDate(entry.createdAt, now);
    QString subtitle = localizeHomeText(entry.excerpt, language);
    // The date goes on its own line below the excerpt, with the number filled in for n; an empty
    // key adds no line.
    if (!key.isEmpty()) subtitle += QLatin1Char('\n') + fillPlaceholders(t(key), {{QStringLiteral("n"), QString::number(n)}});
    // The press handler takes copies, because the feed that entry refers to can be replaced before
    // the press.
    const QString guildId = entry.guildId, channelId = entry.channelId;
    const HomeActions actions = deps_.pulse.actions;
    auto* row = new PulseRow(leading, entry.productName, subtitle, nullptr, [self, actions, guildId, channelId] {
      // An entry that names no server leads nowhere.
      if (!self || guildId.isEmpty()) return;
      // The page serves as context rather than the row, since a rebuild during the wait deletes
      // the row.
      detach(pressNews(QPointer<QWidget>(self.data()), actions, guildId, channelId), "home news");
    }, box, 3);
    row->setObjectName(QStringLiteral("home-news-row"));
    column->addWidget(row);
  }
  auto* card = new PulseCard(t(QStringLiteral("homeNews")), homeGlyph(59697), nullptr, box, 16, parent);
  card->setObjectName(QStringLiteral("home-news"));
  return card;
}

QWidget* HomePage::makeSide(QWidget* parent) {
  auto* side = new QWidget(parent);
  side->setObjectName(QStringLiteral("home-side"));
  auto* layout = stack(side);
  auto t = deps_.pulse.texts.t;
  // The list is held in a local because next points into it until the card is built.
  const QList<MissionTask> tasks = deps_.missions ? deps_.missions() : QList<MissionTask>{};
  int done = 0;
  const MissionTask* next = nullptr;
  // next stays on the first unfinished task in list order, while done counts the finished ones
  // wherever they stand.
  for (const MissionTask& task : tasks) {
    if (task.done) ++done;
    else if (!next) next = &task;
  }
  auto* body = new QWidget(side);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Three of four tasks done give 0.75. The empty list is caught first, as it would divide by
  // zero.
  column->addWidget(new PulseBar(tasks.isEmpty() ? 0.0 : double(done) / tasks.size(), 6, body));
  if (next) {
    column->addSpacing(8);
    auto* line = pulseMutedText(QStringLiteral("○ ") + t(next->key), 13, body, 2);
    line->setObjectName(QStringLiteral("home-next-mission"));
    column->addWidget(line);
  }
  column->addSpacing(8);
  QPointer<NavigationArea> navigation = deps_.pulse.actions.navigation;
  auto* view = new KButton(QStringLiteral("homeViewMissions"), [navigation] {
    if (navigation) navigation->open(QStringLiteral("missions"));
  }, KButton::Options{std::nullopt, true}, body);
  view->setObjectName(QStringLiteral("home-view-missions"));
  column->addWidget(view, 0, Qt::AlignLeft);
  auto* count = new QLabel(QStringLiteral("%1 / %2").arg(done).arg(tasks.size()), side);
  count->setObjectName(QStringLiteral("home-missions-count"));
  QFont bold = count->font();
  bold.setBold(true);
  count->setFont(bold);
  auto* missions = new PulseCard(t(QStringLiteral("missions")), homeGlyph(59652), count, body, 16, side);
  missions->setObjectName(QStringLiteral("home-missions"));
  layout->addWidget(missions);

  // The promotion card for someone who owns one of their servers.
  bool owner = false;
  if (deps_.pulse.session && deps_.pulse.session->user() && deps_.pulse.actions.community) {
    const QString me = deps_.pulse.session->user()->id();
    // The test for an empty id keeps a user without one from matching a server whose owner id also
    // reads as empty.
    for (const Guild& g : deps_.pulse.actions.community->guilds())
      if (!me.isEmpty() && string(field(g.json(), "owner_id")) == me) owner = true;
  }
  if (owner) {
    auto* promote = new KButton(QStringLiteral("promotionTitle"), [navigation] {
      if (navigation) navigation->open(QStringLiteral("promote"));
    }, KButton::Options{std::nullopt, true}, side);
    promote->setObjectName(QStringLiteral("home-promote"));
    auto* card = new PulseCard(t(QStringLiteral("promotionTitle")), homeGlyph(59697), nullptr, promote, 16, side);
    card->setObjectName(QStringLiteral("home-promotion"));
    layout->addWidget(card);
  }
  return side;
}

QList<QWidget*> HomePage::blocks() const {
  // arrange shows the blocks from this list and chainTabs follows its order. The row and
  // two-column forms read the left blocks before the right ones; the single stack moves for-you up
  // behind live. Entries can be null, so callers check each one.
  switch (layout_.arrangement) {
    case HomeArrangement::row:
    case HomeArrangement::twoColumns:
      return {live_, trending_, featured_, global_, forYou_, news_, side_};
    case HomeArrangement::stack:
      return {live_, forYou_, trending_, featured_, global_, news_, side_};
  }
  return {};
}

void HomePage::arrange(bool force) {
  const int width = scroll_->viewport()->width();
  const HomeLayout next = homeLayoutFor(width);
  const bool same = arranged_ && next.arrangement == layout_.arrangement && next.sideWidth == layout_.sideWidth &&
                    next.margin == layout_.margin;
  // Resizes that give the same form, side width and margin stop here, so dragging the window edge
  // does not remake the layouts at each step.
  if (same && !force) return;
  layout_ = next;
  arranged_ = true;
  content_->layout()->setContentsMargins(layout_.margin, layout_.margin, layout_.margin, layout_.margin);
  // Qt refuses a second layout on a widget that still has one, so the old one goes first. Its
  // nested layouts are deleted with it, but the widgets stay children of the box.
  delete arrangementBox_->layout();
  // The right column of the row form has a fixed width; the blocks are
  // free in the other forms.
  for (QWidget* w : {static_cast<QWidget*>(forYou_), news_, side_}) {
    if (!w) continue;
    if (layout_.arrangement == HomeArrangement::row) {
      w->setFixedWidth(layout_.sideWidth);
    } else {
      // setFixedWidth pins both the minimum and the maximum, so leaving the row form has to
      // release both.
      w->setMinimumWidth(0);
      w->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  }
  if (layout_.arrangement == HomeArrangement::row) {
    auto* row = new QHBoxLayout(arrangementBox_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBlockGap);
    auto* left = new QVBoxLayout;
    left->setSpacing(kBlockGap);
    addStack(left, {live_, trending_, featured_, global_});
    auto* right = new QVBoxLayout;
    right->setSpacing(kBlockGap);
    addStack(right, {forYou_, news_, side_});
    // Only the left column takes spare width; the right one stays at the side width set above.
    row->addLayout(left, 1);
    row->addLayout(right, 0);
  } else if (layout_.arrangement == HomeArrangement::twoColumns) {
    auto* column = stack(arrangementBox_);
    column->addWidget(live_);
    auto* row = new QHBoxLayout;
    row->setSpacing(kBlockGap);
    auto* left = new QVBoxLayout;
    left->setSpacing(kBlockGap);
    addStack(left, {trending_, featured_, global_});
    auto* right = new QVBoxLayout;
    right->setSpacing(kBlockGap);
    addStack(right, {forYou_, news_, side_});
    // Equal stretch factors share the width between the columns, below the live section that spans
    // both.
    row->addLayout(left, 1);
    row->addLayout(right, 1);
    column->addLayout(row);
  } else {
    addStack(stack(arrangementBox_), {live_, forYou_, trending_, featured_, global_, news_, side_});
  }
  // A block made while the page is visible starts hidden. It has to be shown before chainTabs,
  // which leaves hidden widgets out.
  for (QWidget* w : blocks())
    if (w) w->show();
  chainTabs();
}

void HomePage::chainTabs() {
  // Tab walks the sections in reading order: the keyboard stops of each
  // block, block after block.
  QList<QWidget*> stops;
  for (QWidget* block : blocks()) {
    if (!block) continue;
    // The search covers all descendants but not the block itself; a focus policy counts when it
    // includes the tab bit, as StrongFocus does.
    for (QWidget* w : block->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden()) stops << w;
  }
  // Neighbours are linked in pairs: three stops give 0-1 and 1-2, and fewer than two give none.
  for (int i = 0; i + 1 < stops.size(); ++i) setTabOrder(stops[i], stops[i + 1]);
}

void HomePage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  arrange(false);
}

void HomePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Picks up a session that changed without a signal reaching the page.
  adoptSession();
  arrange(false);
}

QCoro::Task<void> HomePage::refresh() {
  QPointer<HomePage> self(this);
  HomeArea* home = deps_.pulse.actions.home;
  // One refresh at a time: a second pull or key press during the loads ends here.
  if (!home || refreshing_) co_return;
  refreshing_ = true;
  // Both loads are called before either is awaited, so neither holds up the other.
  QCoro::Task<void> both = awaitBoth(home->feedSession().load(), home->pulseSession().load());
  co_await std::move(both);
  // The page may have been destroyed during the wait, so no member is touched before this test.
  if (!self) co_return;
  refreshing_ = false;
  // A refresh that ends while the page is hidden leaves the counter alone, and the featured block
  // is kept.
  if (!self->isVisible()) co_return;
  ++refreshCounter_;
  // The loads may have rebuilt the sections already, but with the old counter; this request lets
  // updateFeatured see the new one.
  requestRebuild(true, false, false);
}

void HomePage::keyPressEvent(QKeyEvent* e) {
  // F5 refreshes under the mobile theme only; elsewhere it goes to the base class like other keys.
  if (e->key() == Qt::Key_F5 && KivoraTheme::of(this).mobileMarker) {
    detach(refresh(), "home refresh");
    return;
  }
  QWidget::keyPressEvent(e);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && KivoraTheme::of(this).mobileMarker) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A pull counts only if it began with the page scrolled to the very top; otherwise pullFrom_
      // stays empty.
      if (scroll_->verticalScrollBar()->value() == 0) pullFrom_ = int(mouse->position().y());
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Pressed at y 100, a release at 164 refreshes and one at 163 does not. An upward drag gives
      // a negative distance.
      if (pullFrom_ && int(mouse->position().y()) - *pullFrom_ >= kPullDistance)
        detach(refresh(), "home pull to refresh");
      pullFrom_.reset();
    }
  }
  // The filter only observes: the base class returns false, so the viewport still gets its events.
  return QWidget::eventFilter(watched, event);
}

}  // namespace kivora
