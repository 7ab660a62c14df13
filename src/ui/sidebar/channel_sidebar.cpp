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

QCoro::Task<void> selectFromSidebar(QPointer<NavigationArea> navigation, Channel channel) {
  if (!navigation) co_return;
  QCoro::Task<void> selecting = navigation->selectChannel(std::move(channel));
  co_await std::move(selecting);
}

QCoro::Task<void> joinFromSidebar(QPointer<VoiceArea> voice, Channel channel) {
  if (!voice) co_return;
  QCoro::Task<void> joining = voice->joinVoice(std::move(channel));
  co_await std::move(joining);
}

QCoro::Task<void> warmFromSidebar(QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  QCoro::Task<void> warming = voice->warmVoiceConnection();
  co_await std::move(warming);
}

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
  SidebarGapRow(int height, bool line, QWidget* parent = nullptr) : QWidget(parent), height_(height), line_(line) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return QSize(10, height_); }

 protected:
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

KIconData sidebarChannelIcon(const Channel& channel) {
  const QString type = channel.type();
  if (type == QLatin1String("stage")) return lineIcon(KLineGlyph::microphone);
  if (type == QLatin1String("forum")) return lineIcon(KLineGlyph::forum);
  if (type == QLatin1String("voice")) return lineIcon(KLineGlyph::speaker);
  if (type == QLatin1String("announcement")) return lineIcon(KLineGlyph::megaphone);
  return lineIcon(KLineGlyph::hash);
}

KIconData pageIcon(const QString& page, bool narrow) {
  if (!narrow && page == QLatin1String("missions")) return fillIcon(KFillGlyph::missions);
  if (!narrow && page == QLatin1String("store")) return fillIcon(KFillGlyph::shoppingBag);
  return routeIcon(page);
}

}  // namespace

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

  const auto follow = [this](ValueSignalBase* signal, bool force) {
    connect(signal, &ValueSignalBase::changed, this, [this, force] { refresh(force); });
  };
  follow(&deps_.navigation.revision(), false);
  follow(&deps_.community.revision(), false);
  follow(&deps_.session.revision(), false);
  follow(&deps_.voice.revision(), false);
  follow(&deps_.desktop.revision(), false);
  if (deps_.unread) follow(deps_.unread, true);
  deps_.texts.follow(this, [this] { refresh(true); });
  refresh(true);
}

ChannelSidebar::~ChannelSidebar() = default;

QString ChannelSidebar::selectionKey() const {
  const NavigationArea& nav = deps_.navigation;
  const std::optional<Channel>& joined = deps_.voice.voiceChannel();
  const std::optional<User>& user = deps_.session.user();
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

void ChannelSidebar::refresh(bool force) {
  narrow_ = sidebarNarrow(window() ? window()->width() : width());
  const std::optional<Guild> guild = deps_.navigation.guild();
  collapse_.follow(guild ? std::optional<QString>(guild->id()) : std::nullopt,
                   deps_.preferences ? deps_.preferences() : nullptr);
  const QString key = selectionKey();
  if (!force && key == key_) return;
  key_ = key;
  rebuildFrame();
  rebuildRows();
}

void ChannelSidebar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    if (watchedWindow_) watchedWindow_->installEventFilter(this);
  }
  refresh();
}

bool ChannelSidebar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    auto* row = qobject_cast<QWidget*>(watched);
    QWidget* region = row ? row->parentWidget() : nullptr;
    if (row && region && row->property("voiceChannel").toBool() &&
        region->objectName().startsWith(QLatin1String("channel:"))) {
      joinVoice(region->objectName().mid(8));
      return true;
    }
  }
  // The narrow forms follow the window's width, not the theme.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize && sidebarNarrow(watchedWindow_->width()) != narrow_)
    refresh();
  return QWidget::eventFilter(watched, event);
}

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

void ChannelSidebar::rebuildFrame() {
  const KSidebarMetrics& m = kSidebarMetrics;
  const std::optional<Guild> guild = deps_.navigation.guild();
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
  header_ = nullptr;
  headerBox_ = new QWidget(this);
  headerBox_->setObjectName(QStringLiteral("sidebarHeader"));
  auto* box = new QVBoxLayout(headerBox_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  const auto t = deps_.texts.t;
  ShellNeighbours* neighbours = &deps_.neighbours;
  QPointer<NavigationArea> navigation(&deps_.navigation);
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
    line->addWidget(new KIcon(
        lineIcon(KLineGlyph::invite), QStringLiteral("invitePeople"),
        [self, neighbours] {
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
  if (guild) {
    auto* divider = new SidebarGapRow(1, true, headerBox_);
    divider->setFixedHeight(1);
    box->addWidget(divider);
  }
  column_->insertWidget(0, headerBox_);
  headerBox_->show();

  tail_ = new QWidget(this);
  auto* tail = new QVBoxLayout(tail_);
  tail->setContentsMargins(m.inviteButtonMargin, 0, m.inviteButtonMargin, 0);
  tail->setSpacing(0);
  if (guild && !narrow_) {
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
  if (!narrow_ && standalone_) tail->addSpacing(int(m.footerRoom * KDesktopMetrics::scale(this)));
  column_->addWidget(tail_);
  rows_->setRowMargins(narrow_ ? m.listMarginsNarrow : m.listMargins);
}

void ChannelSidebar::toggleCategory(const QString& categoryId) {
  collapse_.toggle(categoryId, deps_.preferences ? deps_.preferences() : nullptr);
  rebuildRows();
}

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
  if (fromList && narrow_ && channel->voice() && !(joined && joined->id() == channel->id())) {
    deps_.neighbours.showMobileVoicePreview(this, *channel);
    return;
  }
  QPointer<NavigationArea> navigation(&deps_.navigation);
  const Channel target = *channel;
  KAction open = [navigation, target] { return selectFromSidebar(navigation, target); };
  detach(perform(this, std::move(open)), "channel selection");
}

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

void ChannelSidebar::rebuildRows() {
  ++builds_;
  const KSidebarMetrics& m = kSidebarMetrics;
  const bool narrow = narrow_;
  const NavigationArea& nav = deps_.navigation;
  const std::optional<Guild> guild = nav.guild();
  const QString openId = nav.channelId();
  const auto t = deps_.texts.t;
  ShellNeighbours* neighbours = &deps_.neighbours;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  QPointer<ChannelSidebar> self(this);
  QList<LazyRow> rows;
  keys_.clear();
  channelLabels_.clear();
  selectedLabel_.clear();
  auto add = [&](LazyRow row) {
    keys_ << row.key;
    rows << std::move(row);
  };
  auto gap = [&](const QString& key, int height, bool line) {
    add(LazyRow{key, [height, line] { return new SidebarGapRow(height, line); }, [](QWidget*) {}, height});
  };
  auto navRow = [&](const QString& key, NavRowLook look, std::function<void()> tap,
                    std::function<QWidget*()> trailing) {
    const int estimate = int(kNavRowMetrics.minHeight * KDesktopMetrics::scale(this));
    add(LazyRow{key,
                [look, tap, trailing] {
                  auto* r = new SidebarNavRow(look, tap);
                  r->setObjectName(QStringLiteral("nav-row"));
                  if (trailing) r->setTrailing(trailing());
                  return r;
                },
                [look, tap, trailing](QWidget* w) {
                  auto* r = static_cast<SidebarNavRow*>(w);
                  r->setLook(look);
                  r->setOnTap(tap);
                  r->setTrailing(trailing ? trailing() : nullptr);
                },
                estimate});
  };

  if (!guild) {
    for (const QString& page : sidebarHomePages(narrow)) {
      NavRowLook look{pageIcon(page, narrow), t(page), nav.page() == page, false, false, ChannelTrailing::none, {}};
      std::function<QWidget*()> trailing;
      const int count = page == QLatin1String("friends") ? deps_.community.incomingFriendRequests()
                        : page == QLatin1String("inbox") ? deps_.community.invitationCount()
                                                         : 0;
      if (count > 0) trailing = [count] { return new MentionBadge(count); };
      std::function<void()> tap = [navigation, page, narrow] {
        if (!navigation) return;
        if (!narrow) navigation->closePlace();
        navigation->open(page);
      };
      navRow(QStringLiteral("page:") + page, look, tap, trailing);
    }
    gap(QStringLiteral("gap:home"), narrow ? m.homeGapNarrow : m.homeGapDesktop, !narrow);
    const QString heading = t(QStringLiteral("directMessages"));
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
                  if (!narrow)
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
      if (const auto other = dm.recipient()) presence = deps_.community.presence(string(field(other->get(), "id")));
      SidebarDmRow::Look look{dm, presence, id == openId, narrow};
      std::function<void()> tap = [self, id] {
        if (self) self->chooseChannel(id, false);
      };
      std::function<void(QRectF)> profile = [self, neighbours, dm](QRectF anchor) {
        if (const auto other = dm.recipient(); self && other) neighbours->showProfile(self, User(other->get()), anchor);
      };
      const QString title = directMessageName(dm);
      channelLabels_ << title;
      if (id == openId) selectedLabel_ = title;
      add(LazyRow{QStringLiteral("dm:") + id, [look, tap, profile] { return new SidebarDmRow(look, tap, profile); },
                  [look](QWidget* w) { static_cast<SidebarDmRow*>(w)->setLook(look); },
                  int(kDmRowMetrics.height) + kDmRowMetrics.gapBelow});
    }
    rows_->setRows(std::move(rows));
    return;
  }

  const Guild g = *guild;
  if (!narrow) {
    navRow(QStringLiteral("page:guildOverview"),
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
           {});
    const QString description = stringAt(g.json(), "description");
    if (!description.isEmpty())
      add(LazyRow{QStringLiteral("description"),
                  [description] {
                    auto* label = new SidebarTextRow(description, QFont(), true);
                    label->setFont(sidebarFont(label, kSidebarMetrics.descriptionSize, 400));
                    return label;
                  },
                  {},
                  40});
    navRow(QStringLiteral("page:events"),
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
           {});
  } else {
    navRow(QStringLiteral("page:serverGuide"),
           NavRowLook{fillIcon(KFillGlyph::guide),
                      t(QStringLiteral("serverGuide")),
                      false,
                      false,
                      true,
                      ChannelTrailing::none,
                      {}},
           [self, neighbours, g] {
             if (self) neighbours->showMobileServerDirectory(self, g, false);
           },
           {});
    navRow(QStringLiteral("page:channelsAndRoles"),
           NavRowLook{fillIcon(KFillGlyph::list),
                      t(QStringLiteral("channelsAndRoles")),
                      false,
                      false,
                      true,
                      ChannelTrailing::none,
                      {}},
           [self, neighbours, g] {
             if (self) neighbours->showMobileServerDirectory(self, g, true);
           },
           {});
    gap(QStringLiteral("gap:narrow1"), m.narrowDivider, true);
    const QString suggestions = t(QStringLiteral("suggestions"));
    add(LazyRow{QStringLiteral("heading:suggestions"),
                [suggestions] {
                  auto* label = new SidebarTextRow(suggestions, QFont(), false);
                  label->setFont(sidebarFont(label, kSidebarMetrics.suggestionsSize, 600));
                  return label;
                },
                {},
                28});
    for (const Channel& c : g.channels())
      if (c.type() == QLatin1String("text") || c.type() == QLatin1String("announcement")) {
        const QString id = c.id();
        navRow(QStringLiteral("suggested:") + id,
               NavRowLook{fillIcon(KFillGlyph::hash), c.name(), false, c.unread(), false, ChannelTrailing::none, {}},
               [self, id] {
                 if (self) self->chooseChannel(id, false);
               },
               {});
        break;
      }
    gap(QStringLiteral("gap:narrow2"), m.narrowDivider, true);
  }
  gap(QStringLiteral("gap:top"), m.topGap, false);

  const bool manager = deps_.community.can(Permissions::kManageChannels);
  const QColor low = KivoraSurfaces::of(this).low;
  const SidebarDeps* deps = &deps_;
  for (const SidebarRow& row : guildChannelRows(g, collapse_.collapsed())) {
    const Channel& c = row.channel;
    const QString id = c.id();
    if (row.kind == SidebarRowKind::category) {
      const QString name = c.name();
      const bool collapsed = collapse_.isCollapsed(id);
      std::function<void()> onAdd;
      if (manager)
        onAdd = [self, neighbours, id] {
          if (self) neighbours->createChannelDialog(self, id);
        };
      std::function<void()> toggle = [self, id] {
        if (self) self->toggleCategory(id);
      };
      const int estimate = int((kCategoryRowMetrics.height + kCategoryRowMetrics.above) * KDesktopMetrics::scale(this));
      add(LazyRow{QStringLiteral("category:") + id,
                  [self, deps, id, name, collapsed, narrow, toggle, onAdd]() -> QWidget* {
                    auto* inner = new SidebarCategoryRow(name, collapsed, narrow, toggle, onAdd);
                    ContextRegion::Actions actions = [self, deps, id, inner]() -> std::vector<MenuAction> {
                      if (!self) return {};
                      const std::optional<Guild> open = deps->navigation.guild();
                      if (!open) return {};
                      for (const Channel& cat : open->channels())
                        if (cat.id() == id) return categoryMenu(inner, *deps, cat);
                      return {};
                    };
                    auto* region = new ContextRegion(true, std::move(actions), inner);
                    region->setObjectName(QStringLiteral("category:") + id);
                    return region;
                  },
                  [name, collapsed, narrow, onAdd](QWidget* w) {
                    if (auto* inner = w->findChild<SidebarCategoryRow*>())
                      inner->setState(name, collapsed, narrow, onAdd);
                  },
                  estimate});
      continue;
    }
    if (row.kind == SidebarRowKind::voiceRoster) {
      const auto states = deps_.voice.voiceStates().constFind(id);
      if (states == deps_.voice.voiceStates().cend() || states->empty()) continue;
      QList<Json> list;
      for (const Json& s : *states) list << s;
      const QList<VoiceRosterEntry> entries = voiceRosterEntries(list);
      std::function<void(const VoiceRosterEntry&, QRectF)> onEntry = [self, neighbours](const VoiceRosterEntry& e,
                                                                                        QRectF anchor) {
        if (self) neighbours->showProfile(self, User(e.user), anchor);
      };
      keys_ << QStringLiteral("roster:") + id;
      rows << LazyRow{
          QStringLiteral("roster:") + id,
          [entries, t, onEntry, id] {
            auto* roster = new VoiceRoster(entries, t, onEntry);
            roster->setObjectName(QStringLiteral("voice-roster-") + id);
            return roster;
          },
          [entries](QWidget* w) { static_cast<VoiceRoster*>(w)->setEntries(entries); },
          int(qMin<qsizetype>(entries.size(), kVoiceRosterMetrics.visible)) * kVoiceRosterMetrics.entryHeight};
      continue;
    }
    const ChannelTrailing end = channelTrailing(c, narrow);
    QString endText;
    if (end == ChannelTrailing::occupancy) {
      const auto states = deps_.voice.voiceStates().constFind(id);
      const int n = states == deps_.voice.voiceStates().cend() ? 0 : states->size();
      endText = voiceOccupancy(n, field(c.json(), "user_limit"));
    } else if (end == ChannelTrailing::mentionPill) {
      // As the service sent it.
      const Json& count = field(c.json(), "mention_count");
      endText = count.is_number_integer() ? QString::number(count.get<qint64>()) : QString::number(mentionCount(c));
    }
    const bool selected = id == openId;
    const NavRowLook look{sidebarChannelIcon(c), c.name(), selected, c.unread(), false, end, endText};
    channelLabels_ << c.name();
    if (selected) selectedLabel_ = c.name();
    const bool voice = c.voice();
    std::function<void()> tap = [self, id] {
      if (self) self->chooseChannel(id, true);
    };
    const int mentions = end == ChannelTrailing::phoneBadge ? mentionCount(c) : 0;
    QPointer<VoiceArea> voiceArea(&deps_.voice);
    const int estimate = int(kNavRowMetrics.minHeight * KDesktopMetrics::scale(this));
    add(LazyRow{QStringLiteral("channel:") + id,
                [self, deps, id, look, tap, voice, voiceArea, mentions, low]() -> QWidget* {
                  auto* inner = new SidebarNavRow(look, tap);
                  inner->setObjectName(QStringLiteral("channel-row"));
                  // Reached by pointer; the keyboard moves through the list.
                  inner->setFocusPolicy(Qt::ClickFocus);
                  if (mentions > 0) inner->setTrailing(new MobileBadge(mentions, low));
                  if (voice) {
                    inner->setOnApproach([voiceArea] { detach(warmFromSidebar(voiceArea), "voice warm-up"); });
                    inner->setProperty("voiceChannel", true);
                  }
                  ContextRegion::Actions actions = [self, deps, id, inner]() -> std::vector<MenuAction> {
                    if (!self) return {};
                    const std::optional<Guild> open = deps->navigation.guild();
                    if (!open) return {};
                    for (const Channel& ch : open->channels())
                      if (ch.id() == id) return channelMenu(inner, *deps, ch);
                    return {};
                  };
                  auto* region = new ContextRegion(true, std::move(actions), inner);
                  region->setObjectName(QStringLiteral("channel:") + id);
                  // A double click on a voice channel joins it.
                  if (voice) inner->installEventFilter(self);
                  return region;
                },
                [look, tap, mentions, low](QWidget* w) {
                  if (auto* inner = w->findChild<SidebarNavRow*>()) {
                    inner->setLook(look);
                    inner->setOnTap(tap);
                    const auto* badge = qobject_cast<MobileBadge*>(inner->trailing());
                    if (mentions > 0 && (!badge || badge->count() != mentions))
                      inner->setTrailing(new MobileBadge(mentions, low));
                    else if (mentions <= 0 && inner->trailing())
                      inner->setTrailing(nullptr);
                  }
                },
                estimate});
  }
  rows_->setRows(std::move(rows));
}

QStringList ChannelSidebar::rowKeys() const { return keys_; }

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

SidebarNavRow* ChannelSidebar::pageRow(const QString& page) const {
  return qobject_cast<SidebarNavRow*>(rows_->rowWidget(QStringLiteral("page:") + page));
}

QWidget* ChannelSidebar::dmRow(const QString& channelId) const {
  return rows_->rowWidget(QStringLiteral("dm:") + channelId);
}

QStringList ChannelSidebar::channelLabels() const { return channelLabels_; }

QString ChannelSidebar::selectedLabel() const { return selectedLabel_; }

}  // namespace kivora
