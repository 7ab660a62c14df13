/*
 * Builds the signed-in window and keeps it in step with the state: window bar and strips on top,
 * then a row with the rail, sidebar and footer beside the page. State notifications and resizes
 * lead to refresh, which compares a summary string with the last one and, if it differs, computes
 * a new layout and applies it. Applying reuses widgets that still fit and replaces the others. The
 * footer and the overlay lie outside the layouts, so they are positioned by hand when their
 * surroundings change. The base page is fed back into the next layout, which makes the order
 * inside refresh matter.
 */
#include "ui/shell/main_shell.h"
#include "ui/inbox/inbox_page.h"
#include "model/async/detach.h"

#include "ui/learning/learning_invitation.h"
#include "ui/shell/learning_screen_deps.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/chat_group_settings.h"
#include "ui/chat/pins_panel.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"
#include "ui/layout/k_entrance.h"
#include "ui/shell/channel_header.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/shell_metrics.h"
#include "ui/shell_neighbours.h"
#include "ui/shell/shell_notices.h"
#include "ui/shell/shell_slots.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/discovery/desktop_discovery_sidebar.h"
#include "ui/shell/discovery_deps.h"
#include "ui/footer/user_footer.h"
#include "ui/shell/window_bar.h"
#include "ui/updates/client_update_strip.h"

namespace kivora {

namespace {

// The black scrim under an overlay page; a press on it outside the page is
// the page's way out where the page itself offers none yet.
class OverlayScrim : public QWidget {
 public:
  OverlayScrim(double opacity, std::function<void()> outside, QWidget* parent)
      : QWidget(parent), opacity_(opacity), outside_(std::move(outside)) {
    setObjectName(QStringLiteral("shellOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
  }
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor black(Qt::black);
    black.setAlphaF(opacity_);
    p.fillRect(rect(), black);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Accepting the event stops it from travelling up to the shell. Other buttons are swallowed
    // too, but only a left press leaves the overlay.
    e->accept();
    if (e->button() == Qt::LeftButton && outside_) outside_();
  }

 private:
  double opacity_;
  std::function<void()> outside_;
};

// The overlay page's card: the page on the base surface, rounded.
class OverlayCard : public QWidget {
 public:
  explicit OverlayCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shellOverlayCard"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).base);
    const double r = kShellMetrics.settingsRadius;
    p.drawRoundedRect(QRectF(rect()), r, r);
  }
  // An ignored press would travel up to the scrim, which would take it for a press outside the
  // card and leave the page.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// The sidebar column: the low surface with the divider along its right.
class SidebarColumn : public QWidget {
 public:
  explicit SidebarColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebarColumn"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), KivoraSurfaces::of(this).low);
    // Takes the last pixel column, x = width - 1. The layout inside this widget keeps a right
    // margin of 1 so that its children do not cover the line.
    p.fillRect(QRect(width() - 1, 0, 1, height()), KivoraTheme::of(this).dividerColor);
  }
};

// A full-width strip on a colour of the theme at a low opacity.
class TintStrip : public QWidget {
 public:
  TintStrip(std::function<QColor(const KivoraTheme&)> colour, double opacity, QWidget* parent)
      : QWidget(parent), colour_(std::move(colour)), opacity_(opacity) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The opaque canvas goes first because the system background is switched off; the translucent
    // tint alone would blend with whatever was there before.
    p.fillRect(rect(), KivoraSurfaces::of(this).canvas);
    QColor c = colour_(KivoraTheme::of(this));
    c.setAlphaF(opacity_);
    p.fillRect(rect(), c);
  }

 private:
  std::function<QColor(const KivoraTheme&)> colour_;
  double opacity_;
};

QLabel* stripText(const QString& text, QWidget* parent, std::function<QColor(const KivoraTheme&)> colour) {
  auto* label = new QLabel(text, parent);
  // Plain text, so that markup characters in a text are shown as they are and not interpreted.
  label->setTextFormat(Qt::PlainText);
  QFont f = KivoraTheme::of(parent).text.bodySmall.font();
  f.setPixelSize(kShellMetrics.stripTextSize);
  label->setFont(f);
  setThemedTextColor(label, std::move(colour));
  return label;
}

}  // namespace

MainShell::~MainShell() = default;

// Returns the shell's own object even if one was already provided above the shell. In that case
// the sidebar and the footer work with the other one, which they get through ShellNeighbours::of.
ShellNeighbours& MainShell::neighbours() const { return *neighbours_; }

// Creates the fixed frame only; the strips, sidebars, header, page and overlay are made by apply
// as the layout asks for them. The first refresh has to come last, because apply uses the bar,
// update strip, side block, footer and failure label without testing them all for null. The
// neighbours are provided before any child is built, since the footer looks them up during
// construction.
MainShell::MainShell(KivoraState& state, QWidget* parent)
    : QWidget(parent), state_(state), neighbours_(std::make_unique<StateShellNeighbours>(state)) {
  setObjectName(QStringLiteral("mainShell"));
  // Unless a test provides its own above the shell.
  if (!ShellNeighbours::of(parent)) ShellNeighbours::provide(this, neighbours_.get());
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  WindowBarDeps bar;
  bar.window = state_.window();
  bar.signedIn = true;
  const CommunityArea* community = &state_.community();
  bar.invitationCount = [community] { return qint64(community->invitationCount()); };
  bar.invitationNotifier = &state_.community().revision();
  QPointer<NavigationArea> navigation(&state_.navigation());
  QPointer<KivoraState> inboxRoot(&state_);
  bar.showInbox = [inboxRoot](QWidget* context) {
    // The inbox runs as a detached task, so opening it does not hold up the bar; without a state
    // or a context widget the request is dropped.
    if (inboxRoot && context) detach(showInbox(chatDeps(*inboxRoot), context), "inbox");
  };
  bar.openHelp = [navigation] {
    if (navigation) navigation->open(QStringLiteral("help"));
  };
  bar.canGoBack = [navigation] { return navigation && navigation->canGoBack(); };
  bar.navigateBack = [navigation] {
    if (navigation) navigation->navigateBack();
  };
  bar.canGoForward = [navigation] { return navigation && navigation->canGoForward(); };
  bar.navigateForward = [navigation] {
    if (navigation) navigation->navigateForward();
  };
  // The history moves with the navigation, and a restricted session can go
  // neither way.
  bar.historyNotifiers = {&state_.navigation().revision(), &state_.session().revision()};
  QPointer<KivoraState> root(&state_);
  bar.learningInvitation = [root](QWidget* anchor) {
    if (root) new LearningInvitation(learningDeps(*root), anchor, anchor);
  };
  bar_ = new WindowBar(std::move(bar), this);
  column_->addWidget(bar_);
  notices_ = new ShellNotices(state_, this);
  column_->addWidget(notices_);
  update_ = new ClientUpdateStrip(clientUpdateDeps(state_), this);
  column_->addWidget(update_);

  row_ = new QWidget(this);
  row_->setObjectName(QStringLiteral("shellRow"));
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Rail and sidebar share this parent so that apply can set one width for both and the footer can
  // float across them.
  side_ = new QWidget(row_);
  side_->setObjectName(QStringLiteral("shellSide"));
  auto* side = new QHBoxLayout(side_);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  rail_ = new ServerRail(state_, side_);
  side->addWidget(rail_);
  sidebarColumn_ = new SidebarColumn(side_);
  sidebarColumn_->setFixedWidth(kShellMetrics.sidebarColumn);
  // The sidebar over the voice connection strip, over the room the floating
  // footer keeps.
  auto* sideStack = new QVBoxLayout(sidebarColumn_);
  sideStack->setContentsMargins(0, 0, 1, 0);
  sideStack->setSpacing(0);
  auto* sidebarHolder = new QWidget(sidebarColumn_);
  sidebarHolder->setObjectName(QStringLiteral("sidebarSlot"));
  // A stack, so that a sidebar once made stays alive behind the current one and is there again
  // when the user returns to it.
  sidebarSlot_ = new QStackedLayout(sidebarHolder);
  sidebarSlot_->setContentsMargins(0, 0, 0, 0);
  sideStack->addWidget(sidebarHolder, 1);
  voice_ = makeShellSlot(ShellSlot::voiceConnection, state_, sidebarColumn_);
  if (voice_) sideStack->addWidget(voice_);
  // Room at the bottom for the floating footer.
  sideStack->addSpacing(qRound(kShellMetrics.footerRoom * KDesktopMetrics::scale(this)));
  side->addWidget(sidebarColumn_);
  row->addWidget(side_);
  // The user's own panel floats over the bottom of the rail and the
  // sidebar, which both leave room for it.
  // A screen given the footer's slot (a test's, a render's) stands in for
  // the user's own panel.
  footerView_ = makeShellSlot(ShellSlot::userFooter, state_, side_);
  // footerView_ is what gets placed and shown, whoever made it; footer_ is set only when it is the
  // user's own panel.
  if (!footerView_) footerView_ = footer_ = new UserFooter(footerDeps(state_, *ShellNeighbours::of(this)), side_);
  // The footer is in no layout, so a resize of the side block has to be noticed here to move it
  // along.
  side_->installEventFilter(this);

  content_ = new QWidget(row_);
  content_->setObjectName(QStringLiteral("shellContent"));
  content_->setAutoFillBackground(true);
  contentColumn_ = new QVBoxLayout(content_);
  contentColumn_->setContentsMargins(0, 0, 0, 0);
  contentColumn_->setSpacing(0);
  failure_ = new QLabel(content_);
  failure_->setObjectName(QStringLiteral("shellFailure"));
  failure_->setTextFormat(Qt::PlainText);
  failure_->setWordWrap(true);
  failure_->setContentsMargins(kShellMetrics.pageMargins);
  setThemedTextColor(failure_, [](const KivoraTheme& t) { return t.colors.error; });
  // Added before any page or header exists. The header is later inserted at index 0 and the page
  // appended, which leaves the failure text between them.
  contentColumn_->addWidget(failure_);
  row->addWidget(content_, 1);
  column_->addWidget(row_, 1);
  // The overlay follows the row wherever the strips above it push it.
  row_->installEventFilter(this);

  connect(&state_, &KivoraState::notified, this, &MainShell::refresh);
  connect(&state_.navigation().revision(), &ValueSignalBase::changed, this, &MainShell::refresh);
  // A session change needs only the failure text brought up to date; the full refresh hangs on the
  // two signals above.
  connect(&state_.session().revision(), &ValueSignalBase::changed, this, &MainShell::refreshFailure);
  refresh();
}

QString MainShell::failureText() const { return failure_->text(); }

void MainShell::refreshFailure() {
  const std::optional<QString>& failure = state_.session().failure();
  failure_->setText(failure.value_or(QString()));
  failure_->setVisible(failure.has_value() && !layout_.phone);
  // On a conversation page the label is squeezed to no height instead of being hidden or emptied,
  // so failureText still returns the message while the page shows it.
  failure_->setMaximumHeight(conversation_ ? 0 : QWIDGETSIZE_MAX);
}

ShellLayoutInputs MainShell::inputs() const {
  const NavigationArea& navigation = state_.navigation();
  ShellLayoutInputs in;
  // Measures the top-level window and not this widget, as tupleNow does; both must use the same
  // width or a change of layout could go unnoticed.
  in.width = window() ? window()->width() : width();
  in.page = navigation.page();
  // Still the base page of the previous layout, which is how the layout can know what lay under an
  // overlay that has since become the current page.
  in.basePage = basePage_;
  const std::optional<Guild> guild = navigation.guild();
  const std::optional<Channel> channel = navigation.channel();
  in.guildOpen = guild.has_value();
  in.channelOpen = channel.has_value();
  if (channel) in.channelGuildId = channel->guildId();
  in.connectionLost = state_.desktop().connectionLost();
  in.capturePrivacy = state_.desktop().capturePrivacy();
  in.welcomeCommunity = navigation.welcomeCommunity();
  in.phoneTheme = KivoraTheme::of(this).mobileMarker;
  return in;
}

// Joins the values whose change calls for a new layout into one string. The width enters only as
// "below desktopFrom or not", so dragging the window's edge on one side of that limit gives the
// same string and rebuilds nothing. The separator is a control character because guild names are
// free text: with no separator, "ab" followed by "c" would equal "a" followed by "bc".
QString MainShell::tupleNow() const {
  const NavigationArea& navigation = state_.navigation();
  const std::optional<Guild> guild = navigation.guild();
  const std::optional<Channel> channel = navigation.channel();
  const double width = window() ? window()->width() : this->width();
  return QStringList{state_.language(),
                     navigation.page(),
                     guild ? guild->id() : QString(),
                     guild ? guild->name() : QString(),
                     channel ? channel->id() : QString(),
                     QString::number(state_.desktop().connectionLost()),
                     QString::number(state_.desktop().capturePrivacy()),
                     QString::number(navigation.welcomeCommunity()),
                     QString::number(state_.voice().voiceChannel().has_value()),
                     QString::number(width < kWindowMetrics.desktopFrom)}
      .join(QChar(0x1F));
}

bool MainShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == row_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeOverlay();
  if (watched == side_ && event->type() == QEvent::Resize) placeFooter();
  // Both events are only observed; they go on to the widgets they were meant for.
  return QWidget::eventFilter(watched, event);
}

void MainShell::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Usually ends at the tuple comparison, and does work only when the window crosses the phone
  // limit or something else changed meanwhile.
  refresh();
  placeOverlay();
}

void MainShell::refresh() {
  const QString next = tupleNow();
  // This return keeps repeated notifications from touching the page, so scroll positions and
  // half-typed input survive them.
  if (next == tuple_) return;
  // Stored before apply runs, so a notification raised while widgets are being built finds the
  // same tuple and does not start a second pass.
  tuple_ = next;
  const std::optional<Channel> channel = state_.navigation().channel();
  layout_ = layoutShell(inputs(), channel ? channel->id() : QString());
  // Written only after inputs() has read the old value, and before apply, whose overlay uses it as
  // the page to go back to.
  basePage_ = layout_.basePage;
  ++builds_;
  apply();
}

// Any name other than "offlineStrip" gets the welcome strip. The texts are fixed at creation,
// which is why apply replaces a strip when the language changes.
QWidget* MainShell::makeStrip(const QString& name, QWidget* parent) {
  const bool offline = name == QLatin1String("offlineStrip");
  auto* strip =
      new TintStrip([offline](const KivoraTheme& t) { return offline ? t.colors.onSurfaceVariant : t.colors.primary; },
                    offline ? kShellMetrics.offlineTint : kShellMetrics.welcomeTint, parent);
  strip->setObjectName(name);
  auto* line = new QHBoxLayout(strip);
  line->setContentsMargins(kShellMetrics.stripMargins);
  line->setSpacing(kShellMetrics.stripSpacing);
  if (offline) {
    line->addWidget(stripText(state_.t(QStringLiteral("offline")), strip,
                              [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }),
                    1, Qt::AlignCenter);
    return strip;
  }
  auto* mark = new KIcon(lineIcon(KLineGlyph::people), QString(), nullptr,
                         KIcon::Options{true, std::nullopt, kShellMetrics.stripIcon}, strip);
  // The mark is a KIcon without an action, used as decoration, so it takes neither clicks nor
  // keyboard focus.
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  mark->setFocusPolicy(Qt::NoFocus);
  line->addWidget(mark);
  line->addWidget(stripText(state_.t(QStringLiteral("communityWelcome")) + QStringLiteral(" \u00B7 ") +
                                state_.t(QStringLiteral("communityHint")),
                            strip, [](const KivoraTheme& t) { return t.colors.onSurface; }),
                  1);
  QPointer<CommunityArea> community(&state_.community());
  line->addWidget(new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("dismiss"),
      [community] {
        if (community) community->dismissCommunityWelcome();
      },
      KIcon::Options{false, std::nullopt, kShellMetrics.stripIcon}, strip));
  return strip;
}

// Brings the widgets in line with layout_, from top to bottom. Where something no longer fits, it
// is hidden first and then given to deleteLater: hiding frees its place in the layout at once, and
// the late deletion matters because the change may have been set off by a click inside that very
// widget. The order counts towards the end, since the failure text depends on the page and the
// overlay is placed last.
void MainShell::apply() {
  const ShellLayout& l = layout_;
  const bool phone = l.phone;
  bar_->setVisible(!phone);
  // The strip decides for itself whether an update is offered; the phone
  // layout has no room for it.
  if (phone)
    update_->hide();
  else
    update_->refresh();

  // The strips under the update strip, in their order.
  auto strip = [this](QPointer<QWidget>& holder, bool shown, const char* name, int index) {
    // A strip goes when it is no longer wanted or was made in another language; in the second case
    // the lines below make it anew.
    if (holder && (!shown || holder->property("language").toString() != state_.language())) {
      holder->hide();
      holder->deleteLater();
      holder = nullptr;
    }
    if (!shown || holder) return;
    holder = makeStrip(QLatin1String(name), this);
    holder->setProperty("language", state_.language());
    column_->insertWidget(index, holder);
  };
  strip(offline_, !phone && l.offlineStrip, "offlineStrip", column_->indexOf(update_) + 1);
  // The bar, notices and update strip hold indexes 0 to 2, so offline goes to 3 and welcome to 4,
  // or to 3 when there is no offline strip. An existing welcome strip is pushed down when offline
  // is inserted before it.
  strip(welcome_, !phone && l.welcomeStrip, "welcomeStrip", column_->indexOf(offline_ ? offline_.data() : update_) + 1);

  // "admin" alone below the strips.
  if (l.admin && !phone) {
    // The row is hidden and not destroyed, so its sidebars are kept for the return. The admin page
    // itself is made on entry and dropped on leaving.
    row_->hide();
    if (!admin_) {
      admin_ = routePage(state_, QStringLiteral("admin"), this);
      column_->addWidget(admin_, 1);
    }
    admin_->show();
  } else {
    if (admin_) {
      admin_->hide();
      admin_->deleteLater();
      admin_ = nullptr;
    }
    row_->show();
  }

  side_->setVisible(!phone);
  sidebarColumn_->setVisible(!phone && !l.railOnly);
  footerView_->setVisible(!phone && !l.railOnly);
  placeFooter();
  // The rail-only layout has its own width; otherwise the layout's sideWidth counts, and a value
  // of 0 or less means the standard block width.
  side_->setFixedWidth(l.railOnly ? kShellMetrics.railColumn
                                  : (l.sideWidth > 0 ? l.sideWidth : kShellMetrics.sideBlock));
  if (!l.railOnly && !phone) {
    if (l.sidebar == ShellSidebar::channels) {
      // Made on first need and then kept, like the two other occupants of the slot, so switching
      // between them only changes the current widget.
      if (!channels_) {
        channels_ = new ChannelSidebar(sidebarDeps(state_, *ShellNeighbours::of(this)), false, sidebarColumn_);
        sidebarSlot_->addWidget(channels_);
      }
      sidebarSlot_->setCurrentWidget(channels_);
    } else if (l.sidebar == ShellSidebar::discovery) {
      if (!discoverySidebar_) {
        discoverySidebar_ = new DesktopDiscoverySidebar(discoveryDeps(state_), sidebarColumn_);
        sidebarSlot_->addWidget(discoverySidebar_);
      }
      sidebarSlot_->setCurrentWidget(discoverySidebar_);
    } else {
      // A capture's mask leaves the slot empty.
      if (!sidebarOther_) {
        sidebarOther_ = new QWidget(sidebarColumn_);
        sidebarOther_->setObjectName(QStringLiteral("sidebarSlotEmpty"));
        sidebarSlot_->addWidget(sidebarOther_);
      }
      sidebarSlot_->setCurrentWidget(sidebarOther_);
    }
  }

  // The header, given the page shown (the one under an overlay).
  const bool header = !phone && l.header;
  // A header is built for one page, so it goes when the layout has none or when the page shown is
  // a different one.
  if (header_ && (!header || headerPage_ != l.shownPage)) {
    header_->hide();
    header_->deleteLater();
    header_ = nullptr;
  }
  if (header && !header_) {
    ChannelHeaderHooks hooks;
    KivoraState* root = &state_;
    hooks.button = [root](const QString& key, QWidget* parent) -> QWidget* {
      if (key == QLatin1String("pinned")) return new PinsButton(chatDeps(*root), parent);
      if (key == QLatin1String("threads")) return new ChannelThreadsButton(chatDeps(*root), parent);
      if (key == QLatin1String("groupSettings"))
        if (const std::optional<Channel> group = root->navigation().channel())
          return new ChatGroupSettings(chatDeps(*root), *group, parent);
      // Reached for an unknown key, and for "groupSettings" while no channel is open; the hook
      // then offers no button.
      return nullptr;
    };
    header_ = new ChannelHeader(state_, l.shownPage, std::move(hooks), content_);
    headerPage_ = l.shownPage;
    // Index 0 puts it above the failure label and the page, which are already in the column on
    // later passes.
    contentColumn_->insertWidget(0, header_);
  }

  // The routed page: the phone layout routes the state's page itself.
  const std::optional<Channel> channel = state_.navigation().channel();
  // Names what the page was built for. On the phone it joins page and channel, so "help" with no
  // channel open gives "phone:help:"; opening another channel changes the key and so brings a new
  // page.
  const QString key = phone ? QStringLiteral("phone:") + state_.navigation().page() + QLatin1Char(':') +
                                  (channel ? channel->id() : QString())
                            : l.pageKey;
  // The null test has to stand first, because the last condition reads a property from page_. A
  // page is also replaced when the layout starts or stops hiding it, even under the same key.
  if (!page_ || key != pageKey_ || l.pageShown != pageShown_ ||
      state_.language() != page_->property("language").toString()) {
    if (page_) {
      page_->hide();
      page_->deleteLater();
    }
    pageKey_ = key;
    pageShown_ = l.pageShown;
    if (l.pageShown) {
      // On the desktop this is the page under an overlay, not necessarily the state's current one;
      // the overlay's own page is routed further down.
      QWidget* routed = routePage(state_, phone ? QString() : l.shownPage, content_);
      page_ = new KEntrance(routed, content_);
      // The conversation shows a failure under itself.
      conversation_ = routed->findChild<ChatPage*>() != nullptr;
    } else {
      auto* hidden = new QLabel(state_.t(QStringLiteral("hiddenPreview")), content_);
      hidden->setAlignment(Qt::AlignCenter);
      hidden->setTextFormat(Qt::PlainText);
      setThemedTextColor(hidden, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
      page_ = hidden;
      conversation_ = false;
    }
    page_->setObjectName(QStringLiteral("shellPage"));
    // Read back by the test above on the next pass; without it the page would be rebuilt each
    // time.
    page_->setProperty("language", state_.language());
    page_->setProperty("pageKey", key);
    contentColumn_->addWidget(page_, 1);
  }

  // The overlays; the row under them takes no pointer input and no focus.
  const bool overlay = !phone && l.overlay != ShellOverlay::none;
  row_->setEnabled(!overlay);
  const QString overlayPage = overlay ? state_.navigation().page() : QString();
  // The settings card is made again for another of its sections.
  const QString overlayKey = overlayPage == QLatin1String("settings")
                                 ? overlayPage + QLatin1Char(':') + state_.navigation().settingsTab()
                                 : overlayPage;
  // With no overlay wanted the key is empty and differs from the stored one, so this same branch
  // also takes down an overlay that has ended.
  if (overlay_ && overlayKey != overlayPage_) {
    overlay_->hide();
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  overlayPage_ = overlayKey;
  // Has to wait until conversation_ has been settled above, as it decides whether the label takes
  // up any height.
  refreshFailure();
  if (overlay && !overlay_) {
    QPointer<NavigationArea> navigation(&state_.navigation());
    // Copied, so the way out leads to the page that lay beneath when the overlay was made.
    const QString back = basePage_;
    auto* scrim = new OverlayScrim(
        l.scrimOpacity,
        [navigation, back] {
          if (navigation) navigation->open(back);
        },
        this);
    // A child of the scrim: it is deleted along with it, and placeOverlay finds it there by its
    // object name.
    auto* card = new OverlayCard(scrim);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->addWidget(routePage(state_, overlayPage, card));
    scrim->setProperty("page", overlayPage);
    overlay_ = scrim;
    // The scrim belongs to no layout that would show it, and a child added to a visible parent
    // stays hidden until it is shown.
    overlay_->show();
  }
  placeFooter();
  placeOverlay();
}

ChannelSidebar* MainShell::channelList() const { return channels_; }

void MainShell::placeFooter() {
  if (!footerView_) return;
  // Over the bottom of the side block, clear of its edges.
  const int inset = kShellMetrics.footerInset;
  // The preferred height, held within the view's own limits. With an inset of 8, a side block of
  // 300 by 700 and a height of 52, the footer lands at x 8, y 640 with a width of 284.
  const int height =
      std::clamp(footerView_->sizeHint().height(), footerView_->minimumHeight(), footerView_->maximumHeight());
  footerView_->setGeometry(inset, side_->height() - inset - height, side_->width() - 2 * inset, height);
  // Keeps it above sidebars that were created after it.
  footerView_->raise();
}

void MainShell::placeOverlay() {
  // Resizes and moves of the row arrive here whether or not an overlay is open.
  if (!overlay_) return;
  // Over the row, below the strips.
  overlay_->setGeometry(row_->geometry());
  overlay_->raise();
  auto* card = overlay_->findChild<QWidget*>(QStringLiteral("shellOverlayCard"));
  if (!card) return;
  const QRect area = overlay_->rect();
  if (layout_.overlay == ShellOverlay::settings) {
    const int inset = kShellMetrics.settingsInset;
    card->setGeometry(area.adjusted(inset, inset, -inset, -inset));
  } else {
    // The card shrinks to the area when the window is smaller than its normal size. A 600 by 500
    // card in an area of 1000 by 700 has the centre 499, 349 and so starts at 199, 99, in the
    // scrim's own coordinates.
    const QSize size = kShellMetrics.createCard.boundedTo(area.size());
    card->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
}

}  // namespace kivora
