/*
 * Shows the channel column of the open server, or the page and direct message list when no server
 * is open. State signals lead to refresh(), which compares a key of everything shown and, when it
 * differs, renews the frame (header and tail) and then the rows. Rows are handed to a lazy list as
 * descriptions: a key, a function that builds the widget and one that updates it, both reading
 * current state by id. Edits of channels take a shorter path that touches only their rows.
 * rebuildRows() fills the index, shape and entries that the other methods rely on.
 */
#include "ui/sidebar/channel_sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "model/permissions.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/sidebar/channel_steps.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/server_menu.h"
#include "ui/sidebar/sidebar_menus.h"
#include "ui/sidebar/sidebar_metrics.h"
#include "ui/sidebar/sidebar_rows.h"

namespace kivora {

namespace {

// The arguments are taken by value so that the coroutine's own frame holds them while it waits.
// The weak pointer is tested first because the area may be gone by the time the action runs.
QCoro::Task<void> selectFromSidebar(QPointer<NavigationArea> navigation, Channel channel) {
  if (!navigation) co_return;
  QCoro::Task<void> selecting = navigation->selectChannel(std::move(channel));
  co_await std::move(selecting);
}

// Same pattern as selectFromSidebar(): a voice area that has gone away ends the task at once,
// without an error.
QCoro::Task<void> joinFromSidebar(QPointer<VoiceArea> voice, Channel channel) {
  if (!voice) co_return;
  QCoro::Task<void> joining = voice->joinVoice(std::move(channel));
  co_await std::move(joining);
}

// Started when a voice row is approached, ahead of any join, so it takes no channel.
QCoro::Task<void> warmFromSidebar(QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  QCoro::Task<void> warming = voice->warmVoiceConnection();
  co_await std::move(warming);
}

// Starts from the theme's medium body style and replaces only size, weight and letter spacing;
// whatever else the style holds stays the theme's.
QFont sidebarFont(const QWidget* w, double size, int weight, double letterSpacing = 0) {
  KTextStyle style = KivoraTheme::of(w).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  style.letterSpacing = letterSpacing;
  return style.font();
}

// A blank row, or one with a line across its middle.
class SidebarGapRow : public QWidget {
 public:
  // Mouse events pass through the row as if it were not there, so a gap never takes a click or a
  // hover.
  SidebarGapRow(int height, bool line, QWidget* parent = nullptr) : QWidget(parent), height_(height), line_(line) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return QSize(10, height_); }

 protected:
  // The line is one pixel high at half the height: a row 9 pixels high draws it at y = 4, and a
  // row of height 1 draws it at y = 0, which is why the same class also serves as the header's
  // divider.
  void paintEvent(QPaintEvent*) override {
    if (!line_) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() / 2, width(), 1), KivoraTheme::of(this).dividerColor);
  }

 private:
  int height_;
  bool line_;
};

// A line of text among the rows (a server's description, a heading).
class SidebarTextRow : public QLabel {
 public:
  // Plain text is set explicitly because the label would otherwise guess the format, and a
  // server's description containing markup would be rendered instead of shown as written.
  SidebarTextRow(const QString& text, QFont font, bool muted, QWidget* parent = nullptr) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setContentsMargins(6, 2, 6, 6);
    const KColorScheme& c = KivoraTheme::of(this).colors;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, muted ? c.onSurfaceVariant : c.onSurface);
    setPalette(pal);
  }
};

// Text channels have no case of their own: they and any unknown type end at the hash sign.
KIconData sidebarChannelIcon(const Channel& channel) {
  const QString type = channel.type();
  if (type == QLatin1String("stage")) return lineIcon(KLineGlyph::microphone);
  if (type == QLatin1String("forum")) return lineIcon(KLineGlyph::forum);
  if (type == QLatin1String("voice")) return lineIcon(KLineGlyph::speaker);
  if (type == QLatin1String("announcement")) return lineIcon(KLineGlyph::megaphone);
  return lineIcon(KLineGlyph::hash);
}

// Two pages have a filled glyph in the wide form only; the narrow form takes the route's icon for
// every page.
KIconData pageIcon(const QString& page, bool narrow) {
  if (!narrow && page == QLatin1String("missions")) return fillIcon(KFillGlyph::missions);
  if (!narrow && page == QLatin1String("store")) return fillIcon(KFillGlyph::shoppingBag);
  return routeIcon(page);
}

}  // namespace

// Creates the column with only the row list in it, connects the signals and then forces the first
// refresh, which adds the header above and the tail below. The list has to exist before that
// refresh, since both rebuild steps use it.
ChannelSidebar::ChannelSidebar(SidebarDeps deps, bool standalone, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), standalone_(standalone) {
  setObjectName(QStringLiteral("channelSidebar"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  rows_ = new LazyRows(0, this);
  rows_->setObjectName(QStringLiteral("sidebarRows"));
  rows_->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  column_->addWidget(rows_, 1);

  // The sidebar is the connection's context object, so the connections end with it and no refresh
  // reaches a destroyed sidebar.
  const auto follow = [this](ValueSignalBase* signal, bool force) {
    connect(signal, &ValueSignalBase::changed, this, [this, force] { refresh(force); });
  };
  follow(&deps_.navigation.revision(), false);
  follow(&deps_.community.revision(), false);
  follow(&deps_.session.revision(), false);
  follow(&deps_.voice.revision(), false);
  follow(&deps_.desktop.revision(), false);
  // Unread changes have a path of their own: they do not step the selection key, so refresh()
  // would take them for no change.
  if (deps_.unread) connect(deps_.unread, &ValueSignalBase::changed, this, [this] { refreshUnread(); });
  // New texts force a rebuild, because the selection key carries a language revision only when one
  // is provided.
  deps_.texts.follow(this, [this] { refresh(true); });
  refresh(true);
}

ChannelSidebar::~ChannelSidebar() = default;

// Joins everything whose change calls for a new layout into one string. Whatever a rebuild should
// react to must be in here, or an unforced refresh() stops early and keeps the old rows. Unread
// marks and collapsed categories are left out on purpose of this key: they are handled by
// refreshUnread() and toggleCategory().
QString ChannelSidebar::selectionKey() const {
  const NavigationArea& nav = deps_.navigation;
  const std::optional<Channel>& joined = deps_.voice.voiceChannel();
  const std::optional<User>& user = deps_.session.user();
  // The three voice flags share one part: values of 1, 0 and 1 give "101". The bar between parts
  // keeps neighbouring values apart, so that "1" and "23" cannot read like "12" and "3".
  QStringList parts{deps_.languageRevision ? QString::number(deps_.languageRevision()) : QString(),
                    QString::number(deps_.community.guildsRevision()),
                    nav.guildId(),
                    nav.channelId(),
                    QString::number(deps_.community.dmsRevision()),
                    QString::number(deps_.community.relationshipsRevision()),
                    QString::number(deps_.community.invitationCount()),
                    user ? user->id() : QString(),
                    nav.page(),
                    QString::number(deps_.voice.voiceStatesRevision()),
                    QString::number(deps_.desktop.settingsRevision()),
                    QString::number(int(deps_.voice.video())) + QString::number(int(deps_.voice.screen())) +
                        QString::number(int(deps_.voice.videoAllowed())),
                    joined ? joined->id() : QString(),
                    narrow_ ? QStringLiteral("n") : QStringLiteral("w")};
  return parts.join(QLatin1Char('|'));
}

// Brings the sidebar up to date, rebuilding only when the key changed or the caller insists. The
// width is read first because the key includes the narrow form.
void ChannelSidebar::refresh(bool force) {
  narrow_ = sidebarNarrow(window() ? window()->width() : width());
  const std::optional<Guild> guild = deps_.navigation.guild();
  // Done before the key is compared, so the collapsed set belongs to the open server even when the
  // rest is skipped. Without a server it is told so with an empty id.
  collapse_.follow(guild ? std::optional<QString>(guild->id()) : std::nullopt,
                   deps_.preferences ? deps_.preferences() : nullptr);
  const QString key = selectionKey();
  if (!force && key == key_) return;
  key_ = key;
  // The frame goes first, since it also sets the row margins for the narrow or wide form.
  rebuildFrame();
  rebuildRows();
}

// Answers a change of unread state. An unchanged key does not end the work here as it does in
// refresh(): the edited rows are updated in place, and only when that is impossible, or the key
// differs too, is everything rebuilt.
void ChannelSidebar::refreshUnread() {
  narrow_ = sidebarNarrow(window() ? window()->width() : width());
  const std::optional<Guild> guild = deps_.navigation.guild();
  collapse_.follow(guild ? std::optional<QString>(guild->id()) : std::nullopt,
                   deps_.preferences ? deps_.preferences() : nullptr);
  const QString key = selectionKey();
  if (key == key_ && updateEditedRows()) return;
  key_ = key;
  rebuildFrame();
  rebuildRows();
}

// Updates the rows of the channels edited since the last reading and returns true, or returns
// false to ask for a full rebuild. The narrow form always asks for one: its list also has a
// "suggested:" row that the updates below do not reach. A negative editsRead_ means the last rows
// were laid out for the home view.
bool ChannelSidebar::updateEditedRows() {
  // Every other change of a listed server's channels replaces its record
  // and steps the guilds' revision, which is part of the selection key.
  if (narrow_ || editsRead_ < 0) return false;
  const std::optional<Guild> guild = deps_.navigation.guild();
  // The permission decides whether category rows offer to add a channel. If it no longer equals
  // the value kept at the last rebuild, every category row is affected and not just the edited
  // ones.
  if (!guild || deps_.community.can(Permissions::kManageChannels) != manageChannels_) return false;
  // No answer means the edits since that count cannot be listed, so nothing may be assumed about
  // which rows are current.
  const std::optional<QStringList> edited = deps_.community.channelsEditedSince(editsRead_);
  if (!edited) return false;
  const Json& channels = field(guild->json(), "channels");
  for (const QString& id : *edited) {
    // An edit without an id cannot be matched to a row.
    if (id.isEmpty()) return false;
    const auto at = channelIndex_.constFind(id);
    // Another server's channel or a direct message: no row here.
    if (at == channelIndex_.cend()) continue;
    // An edit that alters the channel's place in the layout needs other rows and not just new
    // content. This first loop only checks, so returning false leaves every row and the edit count
    // as they were.
    if (!shape_.sameAt(channels, size_t(*at))) return false;
  }
  // Moved on only after all edits have passed the checks; earlier, a failed check would lose them.
  editsRead_ = deps_.community.channelEdits();
  for (const QString& id : *edited) {
    if (!channelIndex_.contains(id)) continue;
    // The index does not tell channels from categories, so the update is sent under both possible
    // keys.
    rows_->updateRow(QStringLiteral("channel:") + id);
    rows_->updateRow(QStringLiteral("category:") + id);
  }
  return true;
}

// The top-level window can change while the sidebar is hidden, for example when it is given
// another parent. The event filter therefore moves to the current window on show; otherwise
// resizes of the new window would not switch between narrow and wide.
void ChannelSidebar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    if (watchedWindow_) watchedWindow_->installEventFilter(this);
  }
  refresh();
}

// Serves two sources: voice channel rows, where updateChannelRow() installs the filter, and the
// top-level window, where showEvent() does.
bool ChannelSidebar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    auto* row = qobject_cast<QWidget*>(watched);
    QWidget* region = row ? row->parentWidget() : nullptr;
    // The id is read from the surrounding region's name, which updateChannelRow() rewrites
    // whenever the row is given to another channel, so a reused row joins the channel it shows
    // now.
    if (row && region && row->property("voiceChannel").toBool() &&
        region->objectName().startsWith(QLatin1String("channel:"))) {
      // Drops the eight characters of "channel:", so "channel:42" gives "42".
      joinVoice(region->objectName().mid(8));
      // The double click ends here and does not reach the row itself.
      return true;
    }
  }
  // The narrow forms follow the window's width, not the theme.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize && sidebarNarrow(watchedWindow_->width()) != narrow_)
    refresh();
  return QWidget::eventFilter(watched, event);
}

// The narrow form rounds only the top left corner: the curve runs from (0, 16) to (16, 0) with the
// corner itself as control point, and the other three corners stay square. The wide form fills the
// whole rectangle.
void ChannelSidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor low = KivoraSurfaces::of(this).low;
  if (narrow_) {
    QPainterPath shape;
    const double r = 16;
    shape.moveTo(0, height());
    shape.lineTo(0, r);
    shape.quadTo(0, 0, r, 0);
    shape.lineTo(width(), 0);
    shape.lineTo(width(), height());
    shape.closeSubpath();
    p.fillPath(shape, low);
  } else {
    p.fillRect(rect(), low);
  }
}

// Rebuilds the header above the rows and the tail below them. There are four headers: home or
// server, each narrow or wide. It runs on every rebuild, but does its work only when something the
// frame shows has changed.
void ChannelSidebar::rebuildFrame() {
  const KSidebarMetrics& m = kSidebarMetrics;
  const std::optional<Guild> guild = deps_.navigation.guild();
  // A much smaller key than selectionKey(): home in the wide form without a language revision is
  // just "hw". A server adds its id, banner, name and marks, so a new banner remakes the header,
  // while choosing another channel does not. A value newly shown in the header has to be added
  // here as well.
  const QString kind = QString(guild ? QStringLiteral("g") : QStringLiteral("h")) + (narrow_ ? u'n' : u'w') +
                       (guild ? guild->id() + QLatin1Char('|') + stringAt(guild->json(), "banner_url") +
                                    QString::number(int(guild->fanCommunity())) + guild->name() +
                                    QString::number(int(guild->verifiedOfficial()))
                              : QString()) +
                       (deps_.languageRevision ? QString::number(deps_.languageRevision()) : QString());
  if (kind == frameKind_) return;
  frameKind_ = kind;
  delete headerBox_;
  delete tail_;
  // The header button is a child of the deleted box and went with it. The pointer stays null in
  // every form but the wide server one, which sets it again below.
  header_ = nullptr;
  headerBox_ = new QWidget(this);
  headerBox_->setObjectName(QStringLiteral("sidebarHeader"));
  auto* box = new QVBoxLayout(headerBox_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  const auto t = deps_.texts.t;
  ShellNeighbours* neighbours = &deps_.neighbours;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  // The buttons' callbacks hold the sidebar weakly and test it before they use the plain
  // neighbours pointer or pass the sidebar on as context.
  QPointer<QWidget> self(this);
  if (!guild && narrow_) {
    auto* row = new QWidget(headerBox_);
    row->setFixedHeight(m.homeHeaderNarrow);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 0, 12, 0);
    auto* title = new QLabel(t(QStringLiteral("directMessages")), row);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(sidebarFont(this, m.homeTitleSize, 700));
    line->addWidget(title, 1);
    // An entry whose screen is not offered is left out altogether, here and for the invite buttons
    // below.
    if (ShellNeighbours::offered(neighbours, NeighbourHook::newGroup))
      line->addWidget(new KIcon(
          lineIcon(KLineGlyph::add), QStringLiteral("newGroup"),
          [self, neighbours] {
            if (self) neighbours->newGroup(self);
          },
          KIcon::Options{false, std::nullopt, m.newGroupIcon}, row));
    box->addWidget(row);
  } else if (!guild) {
    auto* strip = new QWidget(headerBox_);
    strip->setFixedHeight(m.homeHeaderDesktop);
    auto* line = new QHBoxLayout(strip);
    line->setContentsMargins(m.findMargins);
    auto* find = new KButton(
        QStringLiteral("findOrStartConversation"),
        [self, neighbours] {
          if (self) neighbours->showQuickSwitch(self);
        },
        KButton::Options{std::nullopt, true}, strip);
    find->setObjectName(QStringLiteral("find-conversation"));
    line->addWidget(find, 1);
    box->addWidget(strip);
    auto* divider = new SidebarGapRow(1, true, headerBox_);
    divider->setFixedHeight(1);
    box->addWidget(divider);
  } else if (narrow_) {
    auto* name = new OfficialGuildName(guild->name(), t(QStringLiteral("officialCommunity")), guild->verifiedOfficial(),
                                       KivoraTheme::of(this).text.titleLarge.withWeight(700), 2, headerBox_);
    name->setObjectName(QStringLiteral("mobileServerHeader"));
    name->setContentsMargins(16, 16, 16, 12);
    box->addWidget(name);
  } else {
    header_ = new ServerHeaderButton(deps_, *guild, headerBox_);
    box->addWidget(header_);
    const QString banner = stringAt(guild->json(), "banner_url");
    // An empty address adds no banner at all, so no blank band of the banner's height is left.
    if (!banner.isEmpty()) {
      KivoraImage::Options o;
      auto* image = new KivoraImage(banner, o, nullptr);
      image->setFixedHeight(m.bannerHeight);
      auto* badge =
          new OfficialBannerBadge(t(QStringLiteral("officialCommunity")), image, guild->verifiedOfficial(), headerBox_);
      badge->setFixedHeight(m.bannerHeight);
      box->addWidget(badge);
    }
    if (guild->fanCommunity()) {
      auto* fan = new SidebarTextRow(t(QStringLiteral("fanCommunity")), sidebarFont(this, m.fanTextSize, 500), true,
                                     headerBox_);
      fan->setObjectName(QStringLiteral("fanCommunity"));
      box->addWidget(fan);
    }
    auto* search = new QWidget(headerBox_);
    auto* line = new QHBoxLayout(search);
    line->setContentsMargins(m.searchRowMargins);
    line->setSpacing(4);
    auto* find = new KButton(
        QStringLiteral("search"),
        [navigation] {
          if (navigation) navigation->open(QStringLiteral("search"));
        },
        KButton::Options{lineIcon(KLineGlyph::search), true}, search);
    find->setObjectName(QStringLiteral("sidebar-search"));
    line->addWidget(find, 1);
    if (ShellNeighbours::offered(neighbours, NeighbourHook::inviteDialog))
      line->addWidget(new KIcon(
          lineIcon(KLineGlyph::invite), QStringLiteral("invitePeople"),
          [self, neighbours] {
            // Neither a channel nor an anchor is given, so the dialog uses its own default
            // channel.
            if (self) neighbours->inviteDialog(self, std::nullopt, std::nullopt);
          },
          KIcon::Options{false, std::nullopt, m.rowIcon}, search));
    line->addWidget(new KIcon(
        lineIcon(KLineGlyph::calendar), QStringLiteral("events"),
        [navigation] {
          if (navigation) navigation->open(QStringLiteral("events"));
        },
        KIcon::Options{false, std::nullopt, m.rowIcon}, search));
    box->addWidget(search);
  }
  // Both server headers end with this divider. The wide home header has already added its own, and
  // the narrow home header has none.
  if (guild) {
    auto* divider = new SidebarGapRow(1, true, headerBox_);
    divider->setFixedHeight(1);
    box->addWidget(divider);
  }
  // Inserted at the front because the rows are already in the column; the tail is appended further
  // down, which keeps the order header, rows, tail.
  column_->insertWidget(0, headerBox_);
  headerBox_->show();

  tail_ = new QWidget(this);
  auto* tail = new QVBoxLayout(tail_);
  tail->setContentsMargins(m.inviteButtonMargin, 0, m.inviteButtonMargin, 0);
  tail->setSpacing(0);
  if (guild && !narrow_ && ShellNeighbours::offered(neighbours, NeighbourHook::inviteDialog)) {
    auto* invite = new KButton(
        QStringLiteral("invitePeople"),
        [self, neighbours] {
          if (self) neighbours->inviteDialog(self, std::nullopt, std::nullopt);
        },
        KButton::Options{lineIcon(KLineGlyph::invite), true}, tail_);
    invite->setObjectName(QStringLiteral("sidebar-invite"));
    tail->addWidget(invite);
    tail->addSpacing(m.inviteButtonMargin);
  }
  // A wide sidebar that stands alone keeps room free at its bottom for the footer, scaled with the
  // desktop text size.
  if (!narrow_ && standalone_) tail->addSpacing(int(m.footerRoom * KDesktopMetrics::scale(this)));
  column_->addWidget(tail_);
  // The margins depend only on the form, and the form is part of the frame's key, so a switch
  // between narrow and wide always comes through here.
  rows_->setRowMargins(narrow_ ? m.listMarginsNarrow : m.listMargins);
}

// Collapsing is not part of the selection key, so refresh() would see no change; the rows are
// rebuilt directly. The shape comparison there includes the collapsed set and notices the
// difference.
void ChannelSidebar::toggleCategory(const QString& categoryId) {
  collapse_.toggle(categoryId, deps_.preferences ? deps_.preferences() : nullptr);
  rebuildRows();
}

// Opens a channel by id, looking in the open server first and then among the direct messages; an
// id found in neither does nothing. `fromList` is true only for the rows of the channel list,
// while direct messages and the suggested channel pass false.
void ChannelSidebar::chooseChannel(const QString& channelId, bool fromList) {
  std::optional<Channel> channel;
  if (const std::optional<Guild> guild = deps_.navigation.guild())
    for (const Channel& c : guild->channels())
      if (c.id() == channelId) channel = c;
  if (!channel)
    for (const Channel& c : deps_.community.dms())
      if (c.id() == channelId) channel = c;
  if (!channel) return;
  const std::optional<Channel>& joined = deps_.voice.voiceChannel();
  // On a narrow window a tap on a voice channel shows its preview first. If the user is already in
  // that very channel the preview is skipped and the channel opens.
  if (fromList && narrow_ && channel->voice() && !(joined && joined->id() == channel->id())) {
    deps_.neighbours.showMobileVoicePreview(this, *channel);
    return;
  }
  QPointer<NavigationArea> navigation(&deps_.navigation);
  // The action may run after this method has returned, so it takes its own channel and a weak
  // pointer and does not refer to the sidebar.
  const Channel target = *channel;
  KAction open = [navigation, target] { return selectFromSidebar(navigation, target); };
  detach(perform(this, std::move(open)), "channel selection");
}

// Joins a voice channel of the open server. The id is looked up anew, so a channel that has
// disappeared or is not a voice channel is ignored.
void ChannelSidebar::joinVoice(const QString& channelId) {
  const std::optional<Guild> guild = deps_.navigation.guild();
  if (!guild) return;
  for (const Channel& c : guild->channels())
    if (c.id() == channelId && c.voice()) {
      QPointer<VoiceArea> voice(&deps_.voice);
      // perform asks before moving a session another device holds.
      KAction join = [voice, c] { return joinFromSidebar(voice, c); };
      detach(perform(this, std::move(join)), "voice join");
      return;
    }
}

// Describes all rows for the current state and hands them to the lazy list. The home view hands
// over a new list each time. A server view first collects the rows above its channels, then checks
// whether the layout is still the same; if so, only the widgets already built are updated, and the
// channel rows are not even described.
void ChannelSidebar::rebuildRows() {
  const KSidebarMetrics& m = kSidebarMetrics;
  const bool narrow = narrow_;
  const NavigationArea& nav = deps_.navigation;
  const std::optional<Guild> guild = nav.guild();
  const QString openId = nav.channelId();
  const auto t = deps_.texts.t;
  ShellNeighbours* neighbours = &deps_.neighbours;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  // The functions stored in the rows run long after this method, whenever the list builds or
  // updates a row, so each one tests this weak pointer.
  QPointer<ChannelSidebar> self(this);
  QList<LazyRow> rows;
  QStringList keys;
  // What rows built once and never updated show, and what the gaps' heights
  // follow: when any of it changes the list is handed over again.
  QStringList fixed{narrow ? QStringLiteral("n") : QStringLiteral("w"), guild ? guild->id() : QString()};
  // Gathered separately and moved into navEntries_ as a whole, so entries of rows that no longer
  // exist are dropped.
  QHash<QString, NavEntry> entries;
  // Only the direct messages fill these again; for a server the labels are read from the keys and
  // the current channels.
  channelLabels_.clear();
  selectedLabel_.clear();
  // Everything is read again here; in the home view nothing is kept.
  editsRead_ = guild ? deps_.community.channelEdits() : -1;
  // Kept for updateEditedRows(), which compares it with the permission at that time.
  manageChannels_ = guild && deps_.community.can(Permissions::kManageChannels);
  // Keys and rows grow together, so position n in one always belongs to position n in the other.
  auto add = [&](LazyRow row) {
    keys << row.key;
    rows << std::move(row);
  };
  // A gap's update function does nothing, so its height and line go into `fixed`: 8 pixels with a
  // line give "8l", without one "8-". A different height then forces a new list instead of leaving
  // the old gap.
  auto gap = [&](const QString& key, int height, bool line) {
    fixed << QString::number(height) + (line ? u'l' : u'-');
    add(LazyRow{key, [height, line] { return new SidebarGapRow(height, line); }, [](QWidget*) {}, height});
  };
  // An estimate of the height for rows that have no widget yet, scaled like the text.
  const int navEstimate = int(kNavRowMetrics.minHeight * KDesktopMetrics::scale(this));
  // The row's functions capture only its key and fetch look, tap and badge from navEntries_ when
  // they run. This lets updateBuiltRows() show a new look without any new row description.
  auto navRow = [&](const QString& key, NavRowLook look, std::function<void()> tap, int badge) {
    entries.insert(key, NavEntry{std::move(look), std::move(tap), badge});
    add(LazyRow{key,
                [self, key]() -> QWidget* {
                  // With the sidebar gone the entry is empty, but a widget still has to be
                  // returned.
                  const NavEntry entry = self ? self->navEntries_.value(key) : NavEntry{};
                  auto* r = new SidebarNavRow(entry.look, entry.tap);
                  r->setObjectName(QStringLiteral("nav-row"));
                  if (entry.badge > 0) r->setTrailing(new MentionBadge(entry.badge));
                  // A page's row leads to that page's learning step.
                  if (self && key.startsWith(QLatin1String("page:")) && self->deps_.learningTarget)
                    return self->deps_.learningTarget(key.mid(5), r);
                  return r;
                },
                [self, key](QWidget* w) {
                  if (!self) return;
                  const NavEntry entry = self->navEntries_.value(key);
                  auto* r = qobject_cast<SidebarNavRow*>(w);
                  // A page row may sit inside the learning marker, in which case the widget the
                  // list knows is the marker and the row is its direct child.
                  if (!r) r = w->findChild<SidebarNavRow*>(QString(), Qt::FindDirectChildrenOnly);
                  if (!r) return;
                  r->setLook(entry.look);
                  r->setOnTap(entry.tap);
                  // The badge is replaced only when its number changes: with 3 shown, a count of 3
                  // leaves it alone, 4 puts a new one in its place and 0 removes it.
                  const auto* badge = qobject_cast<MentionBadge*>(r->trailing());
                  if (entry.badge > 0 && !(badge && badge->count() == entry.badge))
                    r->setTrailing(new MentionBadge(entry.badge));
                  else if (entry.badge <= 0 && r->trailing())
                    r->setTrailing(nullptr);
                },
                navEstimate});
  };

  // The phone list opens with the learning invitation, built once and
  // sized by its own card.
  if (narrow && deps_.learningInvitation) {
    // When there is no invitation to show, an empty widget takes its place, since the row must
    // have one.
    add(LazyRow{QStringLiteral("learning:invitation"),
                [self]() -> QWidget* {
                  QWidget* invitation = self ? self->deps_.learningInvitation() : nullptr;
                  return invitation ? invitation : new QWidget;
                },
                [](QWidget*) {}, 0});
  }
  // Without a server the list holds the pages, a heading and the direct messages, and the method
  // returns at the end of this block.
  if (!guild) {
    for (const QString& page : sidebarHomePages(narrow)) {
      NavRowLook look{pageIcon(page, narrow), t(page), nav.page() == page, false, false, ChannelTrailing::none, {}};
      // Only friends and inbox carry a number; a count of 0 gives the other pages no badge.
      const int count = page == QLatin1String("friends") ? deps_.community.incomingFriendRequests()
                        : page == QLatin1String("inbox") ? deps_.community.invitationCount()
                                                         : 0;
      std::function<void()> tap = [navigation, page, narrow] {
        if (!navigation) return;
        // Only the wide form calls closePlace(), and does so before the page opens.
        if (!narrow) navigation->closePlace();
        navigation->open(page);
      };
      navRow(QStringLiteral("page:") + page, look, tap, count);
    }
    gap(QStringLiteral("gap:home"), narrow ? m.homeGapNarrow : m.homeGapDesktop, !narrow);
    const QString heading = t(QStringLiteral("directMessages"));
    fixed << heading;
    add(LazyRow{QStringLiteral("heading:dms"),
                [heading, narrow, neighbours, self]() -> QWidget* {
                  const KSidebarMetrics& mm = kSidebarMetrics;
                  auto* row = new QWidget;
                  row->setFixedHeight(mm.dmHeadingHeight);
                  auto* line = new QHBoxLayout(row);
                  line->setContentsMargins(8, 0, 4, 0);
                  auto* label = new QLabel(narrow ? heading.toUpper() : heading, row);
                  label->setObjectName(QStringLiteral("dmHeading"));
                  label->setTextFormat(Qt::PlainText);
                  label->setFont(narrow ? sidebarFont(row, mm.dmHeadingSizeNarrow, 700, 1.2)
                                        : sidebarFont(row, mm.dmHeadingSize, 600));
                  line->addWidget(label, 1);
                  if (!narrow && ShellNeighbours::offered(neighbours, NeighbourHook::newGroup))
                    line->addWidget(new KIcon(
                        lineIcon(KLineGlyph::add), QStringLiteral("newGroup"),
                        [self, neighbours] {
                          if (self) neighbours->newGroup(self);
                        },
                        KIcon::Options{false, std::nullopt, mm.dmHeadingIcon}, row));
                  return row;
                },
                {},
                m.dmHeadingHeight});
    for (const Channel& dm : deps_.community.dms()) {
      const QString id = dm.id();
      Json presence;
      // Without a recipient the presence stays null, and the profile callback below does nothing.
      if (const auto other = dm.recipient()) presence = deps_.community.presence(string(field(other->get(), "id")));
      SidebarDmRow::Look look{dm, presence, id == openId, narrow};
      std::function<void()> tap = [self, id] {
        if (self) self->chooseChannel(id, false);
      };
      std::function<void(QRectF)> profile = [self, neighbours, dm](QRectF anchor) {
        if (const auto other = dm.recipient(); self && other) neighbours->showProfile(self, User(other->get()), anchor);
      };
      // Recorded while the rows are described, because outside a server channelLabels() and
      // selectedLabel() simply return these stored values.
      const QString title = directMessageName(dm);
      channelLabels_ << title;
      if (id == openId) selectedLabel_ = title;
      // Unlike the navigation rows, a direct message row carries its look inside its functions. A
      // new name or presence therefore reaches it only through a newly handed over description.
      // The estimated height includes the gap below the row.
      add(LazyRow{QStringLiteral("dm:") + id, [look, tap, profile] { return new SidebarDmRow(look, tap, profile); },
                  [look](QWidget* w) { static_cast<SidebarDmRow*>(w)->setLook(look); },
                  int(kDmRowMetrics.height) + kDmRowMetrics.gapBelow});
    }
    // The entries must be in place before the list can build a row from them. Clearing the shape
    // makes sure that the next server view does not match the one shown before the home view.
    navEntries_ = std::move(entries);
    shape_.clear();
    fixed_ = fixed;
    handOver(std::move(rows), std::move(keys));
    return;
  }

  const Guild& g = *guild;
  if (!narrow) {
    navRow(
        QStringLiteral("page:guildOverview"),
        NavRowLook{lineIcon(KLineGlyph::info),
                   t(QStringLiteral("guildOverview")),
                   nav.page() == QLatin1String("guildOverview"),
                   false,
                   false,
                   ChannelTrailing::none,
                   {}},
        [navigation] {
          if (navigation) navigation->open(QStringLiteral("guildOverview"));
        },
        0);
    const QString description = stringAt(g.json(), "description");
    // Recorded even when empty, so that adding, changing or removing the description each leads to
    // a new list; the row itself has no update function.
    fixed << description;
    if (!description.isEmpty())
      add(LazyRow{QStringLiteral("description"),
                  [description] {
                    auto* label = new SidebarTextRow(description, QFont(), true);
                    // The font is set in a second step because sidebarFont() reads the theme
                    // through a widget, and the label has to exist for that.
                    label->setFont(sidebarFont(label, kSidebarMetrics.descriptionSize, 400));
                    return label;
                  },
                  {},
                  40});
    navRow(
        QStringLiteral("page:events"),
        NavRowLook{lineIcon(KLineGlyph::calendar),
                   t(QStringLiteral("events")),
                   false,
                   false,
                   false,
                   ChannelTrailing::none,
                   {}},
        [navigation] {
          if (navigation) navigation->open(QStringLiteral("events"));
        },
        0);
  } else {
    navRow(
        QStringLiteral("page:serverGuide"),
        NavRowLook{fillIcon(KFillGlyph::guide),
                   t(QStringLiteral("serverGuide")),
                   false,
                   false,
                   true,
                   ChannelTrailing::none,
                   {}},
        [self, neighbours] {
          if (!self) return;
          // The server is asked for at the moment of the tap, so the directory opens with its
          // current record and not the one from when the row was described.
          if (const std::optional<Guild> open = self->deps_.navigation.guild())
            neighbours->showMobileServerDirectory(self, *open, false);
        },
        0);
    navRow(
        QStringLiteral("page:channelsAndRoles"),
        NavRowLook{fillIcon(KFillGlyph::list),
                   t(QStringLiteral("channelsAndRoles")),
                   false,
                   false,
                   true,
                   ChannelTrailing::none,
                   {}},
        [self, neighbours] {
          if (!self) return;
          if (const std::optional<Guild> open = self->deps_.navigation.guild())
            neighbours->showMobileServerDirectory(self, *open, true);
        },
        0);
    gap(QStringLiteral("gap:narrow1"), m.narrowDivider, true);
    const QString suggestions = t(QStringLiteral("suggestions"));
    fixed << suggestions;
    add(LazyRow{QStringLiteral("heading:suggestions"),
                [suggestions] {
                  auto* label = new SidebarTextRow(suggestions, QFont(), false);
                  label->setFont(sidebarFont(label, kSidebarMetrics.suggestionsSize, 600));
                  return label;
                },
                {},
                28});
    // Suggests the first text or announcement channel in the server's own order and stops there.
    // Its id is part of the row's key, so another first channel changes the keys and leads to a
    // new list.
    for (const Channel& c : g.channels())
      if (c.type() == QLatin1String("text") || c.type() == QLatin1String("announcement")) {
        const QString id = c.id();
        navRow(
            QStringLiteral("suggested:") + id,
            NavRowLook{fillIcon(KFillGlyph::hash), c.name(), false, c.unread(), false, ChannelTrailing::none, {}},
            [self, id] {
              if (self) self->chooseChannel(id, false);
            },
            0);
        break;
      }
    gap(QStringLiteral("gap:narrow2"), m.narrowDivider, true);
  }
  // Separates the rows above from the channels and is the last row that both forms describe before
  // the comparison below.
  gap(QStringLiteral("gap:top"), m.topGap, false);

  const Json& channels = field(g.json(), "channels");
  // The voice states decide which rosters exist and how tall they are, so their revision counts as
  // part of the layout.
  const qint64 voiceRevision = deps_.voice.voiceStatesRevision();
  // Moved in before the comparison because the short path needs it too: the built navigation rows
  // read their new looks from here.
  navEntries_ = std::move(entries);
  // An unread mark, a mention count or a name changes no key: the rows keep
  // their descriptions and only the built ones read what they show again.
  if (shape_.sameAs(channels, collapse_.collapsed(), voiceRevision) && fixed == fixed_ && keys_.size() >= keys.size() &&
      std::equal(keys.cbegin(), keys.cend(), keys_.cbegin())) {
    // At this point `keys` holds only the rows above the channels, so it was compared with the
    // front of keys_: with 4 such rows and 30 keys in the list, the first 4 have to match. The
    // shape answers for the remaining ones, and keys_ stays as it is.
    rows_->updateBuiltRows();
    return;
  }
  fixed_ = fixed;
  // Remembers the layout that the next rebuild and updateEditedRows() compare with.
  shape_.take(channels, collapse_.collapsed(), voiceRevision);
  // Maps each id to its position in the server's channel array, which saves channelNow() a search
  // per row. If an id occurred twice, the later position would stand.
  channelIndex_.clear();
  if (channels.is_array())
    for (qsizetype i = 0; i < qsizetype(channels.size()); ++i)
      channelIndex_.insert(Channel(g.shared().alias(channels[size_t(i)])).id(), i);

  const double scale = KDesktopMetrics::scale(this);
  const int categoryEstimate = int((kCategoryRowMetrics.height + kCategoryRowMetrics.above) * scale);
  const int channelEstimate = int(kNavRowMetrics.minHeight * scale);
  // From here on the rows capture only their ids and read the channel when they are built or
  // updated.
  for (const SidebarRow& row : guildChannelRows(g, collapse_.collapsed())) {
    const QString id = row.channel.id();
    if (row.kind == SidebarRowKind::category) {
      // The last value names the kind of row. A widget can be given to another row of its kind,
      // which is why the update functions compare the region's name with the id they are called
      // for.
      add(LazyRow{QStringLiteral("category:") + id,
                  [self, id]() -> QWidget* { return self ? self->buildCategoryRow(id) : new QWidget; },
                  [self, id](QWidget* w) {
                    if (self) self->updateCategoryRow(w, id);
                  },
                  categoryEstimate, QStringLiteral("category")});
      continue;
    }
    if (row.kind == SidebarRowKind::voiceRoster) {
      const auto states = deps_.voice.voiceStates().constFind(id);
      // A voice channel with nobody in it gets no roster row, so the list has no empty row below
      // it.
      if (states == deps_.voice.voiceStates().cend() || states->empty()) continue;
      // The height is estimated for at most the number of people a folded roster shows, however
      // many are in the channel.
      add(LazyRow{QStringLiteral("roster:") + id,
                  [self, id]() -> QWidget* { return self ? self->buildRoster(id) : new QWidget; },
                  [self, id](QWidget* w) {
                    if (self) self->updateRoster(w, id);
                  },
                  int(qMin<qsizetype>(states->size(), kVoiceRosterMetrics.visible)) * kVoiceRosterMetrics.entryHeight,
                  QStringLiteral("roster")});
      continue;
    }
    add(LazyRow{QStringLiteral("channel:") + id,
                [self, id]() -> QWidget* { return self ? self->buildChannelRow(id) : new QWidget; },
                [self, id](QWidget* w) {
                  if (self) self->updateChannelRow(w, id);
                },
                channelEstimate, QStringLiteral("channel")});
  }
  handOver(std::move(rows), std::move(keys));
}

// Every full hand-over passes through here and is counted. The keys are stored first, so they
// already describe the new list while it is being set.
void ChannelSidebar::handOver(QList<LazyRow> rows, QStringList keys) {
  ++builds_;
  keys_ = std::move(keys);
  rows_->setRows(std::move(rows));
}

// Returns the channel as the open server holds it now, or nothing when no server is open or the id
// is not in it. Rows, menus and labels all read through this, so they show current names and marks
// without a new list.
std::optional<Channel> ChannelSidebar::channelNow(const QString& id) const {
  const std::optional<Guild> guild = deps_.navigation.guild();
  if (!guild) return std::nullopt;
  const Json& channels = field(guild->json(), "channels");
  if (!channels.is_array()) return std::nullopt;
  const auto at = channelIndex_.constFind(id);
  // The index dates from the last layout, so the position is checked against the array's size and
  // the id found there is compared. If either fails, the search below takes over.
  if (at != channelIndex_.cend() && *at < qsizetype(channels.size())) {
    Channel c(guild->shared().alias(channels[size_t(*at)]));
    if (c.id() == id) return c;
  }
  // The server changed since the rows were laid out; the next refresh
  // lays them out again.
  for (const Json& element : channels) {
    Channel c(guild->shared().alias(element));
    if (c.id() == id) return c;
  }
  return std::nullopt;
}

// Turns a channel into what its row shows. The text at the row's end depends on the kind of
// trailing: the occupancy of a voice channel, the number in a mention pill, or nothing.
NavRowLook ChannelSidebar::channelLook(const Channel& c) const {
  const QString id = c.id();
  const ChannelTrailing end = channelTrailing(c, narrow_);
  QString endText;
  if (end == ChannelTrailing::occupancy) {
    const auto states = deps_.voice.voiceStates().constFind(id);
    // A channel missing from the voice states counts as empty, not as unknown.
    const int n = states == deps_.voice.voiceStates().cend() ? 0 : int(states->size());
    endText = voiceOccupancy(n, field(c.json(), "user_limit"));
  } else if (end == ChannelTrailing::mentionPill) {
    // As the service sent it.
    const Json& count = field(c.json(), "mention_count");
    // A count that is not an integer, for instance missing or null, falls back to mentionCount().
    endText = count.is_number_integer() ? QString::number(count.get<qint64>()) : QString::number(mentionCount(c));
  }
  return NavRowLook{
      sidebarChannelIcon(c), c.name(), id == deps_.navigation.channelId(), c.unread(), false, end, endText};
}

// Wraps a row in a region that opens its context menu. `idProperty` names the property of the row
// that holds the channel's id. Only the pointer is kept, so callers must pass a string that
// outlives the row, such as a literal.
QWidget* ChannelSidebar::withRowMenu(QWidget* inner, const char* idProperty, RowMenu menu) {
  QPointer<ChannelSidebar> self(this);
  // The row may show another channel later: the menu asks which one now.
  ContextRegion::Actions actions = [self, inner, idProperty, menu]() -> std::vector<MenuAction> {
    if (!self) return {};
    const std::optional<Channel> c = self->channelNow(inner->property(idProperty).toString());
    // A channel deleted in the meantime gives an empty menu.
    return c ? menu(inner, self->deps_, *c) : std::vector<MenuAction>{};
  };
  return new ContextRegion(true, std::move(actions), inner);
}

// Creates a blank row and lets updateChannelRow() fill it, so a new row and a reused one go
// through the same steps.
QWidget* ChannelSidebar::buildChannelRow(const QString& id) {
  auto* inner = new SidebarNavRow(NavRowLook{}, {});
  inner->setObjectName(QStringLiteral("channel-row"));
  // Reached by pointer; the keyboard moves through the list.
  inner->setFocusPolicy(Qt::ClickFocus);
  QWidget* region = withRowMenu(inner, "channelId", channelMenu);
  // The region has no name yet, so this call also takes the branch that sets the id and the
  // callbacks.
  updateChannelRow(region, id);
  return region;
}

// Works in two parts: what belongs to the channel's identity (id, tap, voice behaviour) is set
// only when the region changes channels, and what it shows (look and badge) is set on every call.
void ChannelSidebar::updateChannelRow(QWidget* region, const QString& id) {
  auto* inner = region->findChild<SidebarNavRow*>();
  if (!inner) return;
  const std::optional<Channel> c = channelNow(id);
  const QString name = QStringLiteral("channel:") + id;
  if (region->objectName() != name) {
    // Built for another channel (or just built): it takes this one's part.
    region->setObjectName(name);
    // Read by the context menu each time it is opened, so it has to follow the region's name.
    inner->setProperty("channelId", id);
    QPointer<ChannelSidebar> self(this);
    inner->setOnTap([self, id] {
      if (self) self->chooseChannel(id, true);
    });
    const bool voice = c && c->voice();
    // The event filter looks at this property before it treats a double click as a join.
    inner->setProperty("voiceChannel", voice);
    if (voice) {
      QPointer<VoiceArea> voiceArea(&deps_.voice);
      inner->setOnApproach([voiceArea] { detach(warmFromSidebar(voiceArea), "voice warm-up"); });
      // A double click on a voice channel joins it.
      inner->installEventFilter(this);
    } else {
      // A row that showed a voice channel before has to lose both, or a text channel's row would
      // go on warming the voice connection.
      inner->setOnApproach({});
      inner->removeEventFilter(this);
    }
  }
  // If the channel is gone the row goes blank until the next layout removes it.
  const NavRowLook look = c ? channelLook(*c) : NavRowLook{};
  // Only the phone's badge is a widget of its own; the other endings are text inside the look.
  const int mentions = c && look.end == ChannelTrailing::phoneBadge ? mentionCount(*c) : 0;
  inner->setLook(look);
  // As with the page rows, a badge with the right number is kept and anything else is replaced or
  // removed.
  const auto* badge = qobject_cast<MobileBadge*>(inner->trailing());
  if (mentions > 0 && (!badge || badge->count() != mentions))
    inner->setTrailing(new MobileBadge(mentions, KivoraSurfaces::of(this).low));
  else if (mentions <= 0 && inner->trailing())
    inner->setTrailing(nullptr);
}

// Returns the action that creates a channel in this category, or an empty function when the user
// may not manage channels. updateEditedRows() watches the same permission.
std::function<void()> ChannelSidebar::categoryAdd(const QString& id) {
  if (!deps_.community.can(Permissions::kManageChannels)) return {};
  QPointer<ChannelSidebar> self(this);
  ShellNeighbours* neighbours = &deps_.neighbours;
  return [self, neighbours, id] {
    if (self) neighbours->createChannelDialog(self, id);
  };
}

// The toggle is left empty at first; updateCategoryRow() sets it, because the region has no name
// yet.
QWidget* ChannelSidebar::buildCategoryRow(const QString& id) {
  const std::optional<Channel> c = channelNow(id);
  auto* inner =
      new SidebarCategoryRow(c ? c->name() : QString(), collapse_.isCollapsed(id), narrow_, {}, categoryAdd(id));
  QWidget* region = withRowMenu(inner, "categoryId", categoryMenu);
  updateCategoryRow(region, id);
  return region;
}

// Follows the pattern of updateChannelRow(): id and toggle change only with the category, while
// name, arrow state and add action are set every time.
void ChannelSidebar::updateCategoryRow(QWidget* region, const QString& id) {
  auto* inner = region->findChild<SidebarCategoryRow*>();
  if (!inner) return;
  const QString name = QStringLiteral("category:") + id;
  if (region->objectName() != name) {
    region->setObjectName(name);
    inner->setProperty("categoryId", id);
    QPointer<ChannelSidebar> self(this);
    inner->setOnToggle([self, id] {
      if (self) self->toggleCategory(id);
    });
  }
  const std::optional<Channel> c = channelNow(id);
  // If the category can no longer be found, the row keeps the name it already shows. The add
  // action is made anew, so it follows the current permission and id.
  inner->setState(c ? c->name() : inner->name(), collapse_.isCollapsed(id), narrow_, categoryAdd(id));
}

// Collects the voice states of one channel into the list form that voiceRosterEntries() takes; a
// channel without states gives an empty list.
QList<VoiceRosterEntry> ChannelSidebar::rosterEntries(const QString& id) const {
  const auto states = deps_.voice.voiceStates().constFind(id);
  if (states == deps_.voice.voiceStates().cend()) return {};
  QList<Json> list;
  for (const Json& s : *states) list << s;
  return voiceRosterEntries(list);
}

// The name set here matches the one updateRoster() compares with, so a roster's first update keeps
// its expanded state.
QWidget* ChannelSidebar::buildRoster(const QString& id) {
  QPointer<ChannelSidebar> self(this);
  ShellNeighbours* neighbours = &deps_.neighbours;
  auto* roster =
      new VoiceRoster(rosterEntries(id), deps_.texts.t, [self, neighbours](const VoiceRosterEntry& e, QRectF anchor) {
        if (self) neighbours->showProfile(self, User(e.user), anchor);
      });
  roster->setObjectName(QStringLiteral("voice-roster-") + id);
  return roster;
}

// The cast holds because rows of the "roster" kind are built by buildRoster().
void ChannelSidebar::updateRoster(QWidget* w, const QString& id) {
  auto* roster = static_cast<VoiceRoster*>(w);
  const QString name = QStringLiteral("voice-roster-") + id;
  if (roster->objectName() != name) {
    // Built for another channel: it starts folded, as a new one would.
    roster->setObjectName(name);
    roster->setExpanded(false);
  }
  // Set on every update, whether or not the channel is a new one, so people joining and leaving
  // show up.
  roster->setEntries(rosterEntries(id));
}

QStringList ChannelSidebar::rowKeys() const { return keys_; }

// Returns the row inside its menu region, or null when the list has no widget for that key.
SidebarNavRow* ChannelSidebar::channelRow(const QString& channelId) const {
  QWidget* w = rows_->rowWidget(QStringLiteral("channel:") + channelId);
  return w ? w->findChild<SidebarNavRow*>() : nullptr;
}

QWidget* ChannelSidebar::categoryRow(const QString& categoryId) const {
  return rows_->rowWidget(QStringLiteral("category:") + categoryId);
}

QWidget* ChannelSidebar::rosterRow(const QString& channelId) const {
  return rows_->rowWidget(QStringLiteral("roster:") + channelId);
}

// Finds a page's row in both of its forms: as the list's own widget, or one level down.
SidebarNavRow* ChannelSidebar::pageRow(const QString& page) const {
  QWidget* row = rows_->rowWidget(QStringLiteral("page:") + page);
  if (auto* plain = qobject_cast<SidebarNavRow*>(row)) return plain;
  // Inside its learning marker.
  return row ? row->findChild<SidebarNavRow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* ChannelSidebar::dmRow(const QString& channelId) const {
  return rows_->rowWidget(QStringLiteral("dm:") + channelId);
}

// For a server the names are read now, in the order of the keys, so a renamed channel is right
// even when the list was not handed over again. Only channels that have a row are included.
QStringList ChannelSidebar::channelLabels() const {
  if (!deps_.navigation.guild()) return channelLabels_;
  QStringList out;
  for (const QString& key : keys_)
    if (key.startsWith(QLatin1String("channel:")))
      if (const std::optional<Channel> c = channelNow(key.mid(8))) out << c->name();
  return out;
}

// In a server the name is returned only when the open channel has a row in the list; otherwise the
// result is empty, even though a channel is open.
QString ChannelSidebar::selectedLabel() const {
  if (!deps_.navigation.guild()) return selectedLabel_;
  const QString open = deps_.navigation.channelId();
  if (open.isEmpty() || !keys_.contains(QStringLiteral("channel:") + open)) return QString();
  const std::optional<Channel> c = channelNow(open);
  return c ? c->name() : QString();
}

}  // namespace kivora
