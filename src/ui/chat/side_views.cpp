/*
 * Builds and paints the panels that stand around a conversation, each reading what it needs from
 * ChatDeps. The welcome and the direct-message profile take a snapshot of the current channel in
 * their constructors, while the member list follows the community and navigation revisions and
 * replaces its rows when a key made of ids and revision numbers changes. Member data travels as
 * Json objects with a nested "user"; group recipients are wrapped into that shape, so one row
 * class and one sort serve guilds and groups alike. Callbacks hold guarded pointers and copies,
 * because a click or an answer can come after a widget is gone.
 */
#include "ui/chat/side_views.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/records/channel.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/author_colour.h"
#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/user_avatar.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/layout/signal_pulse.h"
#include "ui/people/user_profile_card.h"

namespace kivora {

namespace {

// The permission bit the welcome asks CommunityArea::can() about before it speaks of the channel's
// start.
constexpr quint64 kViewChannel = 0x1;

// The sort key of a member. It reads the nested user and not the nick, so a row that shows a nick
// is still placed by the user's name.
QString lowerName(const Json& member) { return User(field(member, "user")).name().toLower(); }

// Both parameters are taken by value: they live in the coroutine's frame, while a reference could
// dangle after the first suspension. If the community area is already gone, the task ends without
// doing anything.
QCoro::Task<void> openDmWith(QPointer<CommunityArea> community, QString userId) {
  if (!community) co_return;
  QCoro::Task<void> opening = community->openDm(std::move(userId));
  co_await std::move(opening);
}

// With the api gone the answer is an empty object, which mergedUser() turns into the unchanged
// recipient, so the profile can still be drawn from local data.
QCoro::Task<Json> fetchUser(QPointer<HttpApi> api, QString id) {
  if (!api) co_return Json::object();
  QCoro::Task<Json> fetching = api->request(QStringLiteral("GET"), apiPath({QStringLiteral("users"), id}));
  Json answer = co_await std::move(fetching);
  co_return answer;
}

// Plain text keeps a channel name that contains markup from being rendered as rich text.
QLabel* label(const QString& text, const KTextStyle& style, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setFont(style.font());
  return l;
}

}  // namespace

// The texts and the glyph are settled once, here; nothing in the class refreshes them later.
// Without an open channel the title's placeholder becomes empty, the line says there is no history
// and the glyph is the non-voice one.
ChannelWelcome::ChannelWelcome(ChatDeps& deps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("channel-welcome"));
  const SideViewMetrics& m = kSideViewMetrics;
  const KivoraTheme& theme = KivoraTheme::of(parent ? parent : this);
  const std::optional<Channel> channel = deps.navigation.channel();
  voice_ = channel && channel->voice();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(m.welcomeMargin), int(m.welcomeMargin), int(m.welcomeMargin), int(m.welcomeMargin));
  column->setSpacing(0);
  // The stretch pushes everything below it to the bottom. The two spacings then hold the room for
  // the circle, which is no widget but is painted by paintEvent(), so a change to either has to be
  // made there too.
  column->addStretch(1);
  column->addSpacing(int(2 * m.welcomeCircle));
  column->addSpacing(m.welcomeTitleGap);
  QString title = deps.texts.t(QStringLiteral("channelWelcome"));
  // The placeholder is filled after translation, so each language can put the channel's name where
  // its grammar wants it.
  title.replace(QStringLiteral("{channel}"), channel ? channel->name() : QString());
  title_ = label(title, theme.text.titleLarge, this);
  title_->setObjectName(QStringLiteral("channel-welcome-title"));
  setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title_);
  column->addSpacing(m.welcomeLineGap);
  // Readable means the view bit and a history the service did not refuse.
  const bool readable = channel && deps.community.can(kViewChannel) && !deps.messages.historyDiscarded(channel->id());
  line_ = label(deps.texts.t(readable ? QStringLiteral("channelStart") : QStringLiteral("noChannelHistory")),
                theme.text.bodyMedium, this);
  line_->setObjectName(QStringLiteral("channel-welcome-line"));
  setThemedTextColor(line_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(line_);
}

QString ChannelWelcome::title() const { return title_->text(); }
QString ChannelWelcome::line() const { return line_->text(); }

void ChannelWelcome::paintEvent(QPaintEvent*) {
  const SideViewMetrics& m = kSideViewMetrics;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // Works upwards from where the layout put the title: past the title gap, then past one full
  // diameter (welcomeCircle is used as a radius). With a title at 300, a gap of 10 and a radius of
  // 30 the circle starts at 230.
  const double top = title_->geometry().top() - m.welcomeTitleGap - 2 * m.welcomeCircle;
  const QRectF circle(m.welcomeMargin, top, 2 * m.welcomeCircle, 2 * m.welcomeCircle);
  QPainterPath path;
  path.addEllipse(circle);
  p.fillPath(path, theme.colors.surfaceContainerHighest);
  const double g = m.welcomeGlyph;
  // The glyph's square is moved back by half its side from the circle's centre, which centres it
  // whatever its size.
  KAdaptiveIcon::paint(p, QRectF(circle.center() - QPointF(g / 2, g / 2), QSizeF(g, g)),
                       lineIcon(static_cast<KLineGlyph>(voice_ ? 59736 : 59681)), theme.colors.onSurface, this);
}

GuildMemberRow::GuildMemberRow(Json member, QColor nameColour, QWidget* parent)
    : QWidget(parent), member_(std::move(member)), nameColour_(nameColour) {
  // Reads member_ and not the parameter, which was moved from in the initialiser list.
  setObjectName(QStringLiteral("member-row-") + stringAt(field(member_, "user"), "id"));
  const SideViewMetrics& m = kSideViewMetrics;
  auto* avatar = new UserAvatar(User(field(member_, "user")), m.rowAvatar, this);
  // The row has no layout: the avatar is placed by hand and the texts are painted. The 12 pixels
  // on the left are used again in paintEvent() to find where the text starts, so the two have to
  // change together.
  avatar->move(12, int((m.rowHeight - m.rowAvatar) / 2));
  setAttribute(Qt::WA_Hover);
}

QSize GuildMemberRow::sizeHint() const {
  return QSize(int(kSideViewMetrics.panelWidth), int(kSideViewMetrics.rowHeight));
}

// An empty function makes the row passive again: it leaves the tab order and loses the hand
// cursor, and both the mouse and the key handler fall through to QWidget.
void GuildMemberRow::setOnOpen(std::function<void()> open) {
  open_ = std::move(open);
  setFocusPolicy(open_ ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(open_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Opens on release, and only while the pointer is still inside the row, so dragging off it cancels
// the click.
void GuildMemberRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && open_) {
    e->accept();
    // Calls a copy, because the callback may lead to this row being deleted or given another
    // callback, and a std::function must not be destroyed while it runs.
    std::function<void()> open = open_;
    open();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void GuildMemberRow::keyPressEvent(QKeyEvent* e) {
  // Key_Return is the main key and Key_Enter the one on the keypad; both count.
  const bool activate = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
  if (activate && open_) {
    e->accept();
    // Copied for the same reason as in mouseReleaseEvent().
    std::function<void()> open = open_;
    open();
    return;
  }
  QWidget::keyPressEvent(e);
}

void GuildMemberRow::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // The highlight depends on hasFocus(), so a focus change has to be followed by a repaint.
  update();
}

void GuildMemberRow::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void GuildMemberRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void GuildMemberRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Draws the highlight first and the text over it; the avatar is a child widget and paints itself
// on top. Name and second line share one rectangle, the first aligned to its top and the second to
// its bottom.
void GuildMemberRow::paintEvent(QPaintEvent*) {
  const SideViewMetrics& m = kSideViewMetrics;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (hovered_ || hasFocus()) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 6, 6);
    p.fillPath(path, KivoraSurfaces::of(this).highest);
  }
  const User user(field(member_, "user"));
  const QString nick = stringAt(member_, "nick");
  // Left inset, avatar, then a gap of 10. With an avatar of 32 the text starts at 54, and in a row
  // 240 wide it gets 240 - 54 - 8 = 178 pixels before it is elided.
  const double x = 12 + m.rowAvatar + 10;
  const QRectF text(x, 4, width() - x - 8, height() - 8);
  QFont name = theme.text.bodyMedium.font();
  name.setWeight(QFont::DemiBold);
  p.setFont(name);
  p.setPen(nameColour_);
  const QString shown = nick.isEmpty() ? user.name() : nick;
  // The status text takes the place of the username when there is one. If both are empty, sub is
  // empty and the name is centred vertically instead of standing at the top.
  const QString sub = stringAt(field(member_, "user"), "status_text").isEmpty()
                          ? user.username()
                          : stringAt(field(member_, "user"), "status_text");
  p.drawText(text, Qt::AlignLeft | (sub.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop),
             QFontMetricsF(name).elidedText(shown, Qt::ElideRight, text.width()));
  if (!sub.isEmpty()) {
    QFont small = theme.text.bodySmall.font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom,
               QFontMetricsF(small).elidedText(sub, Qt::ElideRight, text.width()));
  }
}

// The sort is stable, so members with equal lower-cased names keep the order they came in and do
// not swap places from one rebuild to the next. The vector is a copy, which leaves the caller's
// own order untouched.
std::vector<Json> sortedMembers(std::vector<Json> members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const Json& a, const Json& b) { return lowerName(a) < lowerName(b); });
  return members;
}

// Wraps each recipient as {"user": ...}, the shape GuildMemberRow and lowerName() expect.
// Recipients Bo (id 2), Al (id 1) and Bo (id 2) again with the viewer Cy (id 3) give Al, Bo, Cy.
// When recipients is missing or no array, the result holds the viewer alone, or nothing without
// one.
std::vector<Json> groupMembers(const Json& channel, const std::optional<User>& viewer) {
  std::vector<Json> out;
  QSet<QString> seen;
  const Json& recipients = field(channel, "recipients");
  if (recipients.is_array())
    for (const Json& r : recipients) {
      const QString id = stringAt(r, "id");
      // Entries that are no objects or have no id are dropped, and a repeated id counts once; seen
      // also keeps the viewer from being added twice below.
      if (!r.is_object() || id.isEmpty() || seen.contains(id)) continue;
      seen.insert(id);
      out.push_back(Json{{"user", r}});
    }
  // The viewer belongs to the group too, whether or not the service lists them.
  if (viewer && !viewer->id().isEmpty() && !seen.contains(viewer->id())) out.push_back(Json{{"user", viewer->json()}});
  return sortedMembers(std::move(out));
}

// The header and the column are made once and live as long as the panel; rebuild() changes the
// header's text and replaces the rows under it.
MemberList::MemberList(ChatDeps& deps, QWidget* parent) : QWidget(parent), deps_(deps) {
  setFixedWidth(int(kSideViewMetrics.panelWidth));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  header_ = new QLabel(this);
  header_->setObjectName(QStringLiteral("member-list-header"));
  const QMargins pad = kSideViewMetrics.headerPadding;
  header_->setContentsMargins(pad);
  QFont f = KivoraTheme::of(parent ? parent : this).text.labelSmall.font();
  f.setPixelSize(int(kSideViewMetrics.headerSize));
  f.setWeight(QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, kSideViewMetrics.headerSpacing);
  header_->setFont(f);
  setThemedTextColor(header_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column_->addWidget(header_);
  // The connections below name this as their context, so Qt drops them when the panel is destroyed
  // and the captured pointer is not used afterwards.
  auto again = [this] { rebuild(); };
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, again);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, again);
  // The notifier is optional, and its signal schedules a repaint without going through rebuild().
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(update()));
  // Comes last because rebuild() writes to header_ and adds to column_.
  rebuild();
}

QString MemberList::header() const { return header_->text(); }

// Both revisions can change without touching this list, so the method first describes what it
// would show as a key and stops when that key is the one already shown. The existing row widgets
// then stay as they are. For guild g1 with members revision 4, guilds revision 2 and language
// revision 0 the key is "g1|4|2|0"; a group c9 gives "c9|7|0". Whatever new data the rows come to
// depend on has to enter the key as well.
void MemberList::rebuild() {
  const std::optional<Guild> guild = deps_.navigation.guild();
  const std::optional<Channel> channel = deps_.navigation.channel();
  std::vector<Json> list;
  QString key;
  if (guild) {
    setObjectName(QStringLiteral("guild-members-") + guild->id());
    list = sortedMembers(deps_.community.members());
    key = guild->id() + QLatin1Char('|') + QString::number(deps_.community.membersRevision()) + QLatin1Char('|') +
          QString::number(deps_.community.guildsRevision());
  } else {
    setObjectName(QStringLiteral("group-dm-members"));
    // A group's panel lists the group's own people, never the members of
    // a guild opened before.
    list = channel ? groupMembers(channel->json(), deps_.session.user()) : std::vector<Json>();
    // With no channel open the id part is empty and the list has no members.
    key = (channel ? channel->id() : QString()) + QLatin1Char('|') + QString::number(deps_.community.dmsRevision());
  }
  key += QLatin1Char('|') + QString::number(deps_.languageRevision ? deps_.languageRevision() : 0);
  // key_ starts empty while a built key holds at least one separator, so the first call from the
  // constructor cannot stop here.
  if (key == key_) return;
  key_ = key;
  listed_ = list;
  header_->setText(deps_.texts.t(QStringLiteral("members")).toUpper() + QStringLiteral(" — ") +
                   QString::number(qsizetype(list.size())));
  // On the first run the pointer is null and the delete does nothing. Later, deleting the old
  // widget also takes it out of the column, so the new one does not end up below it.
  delete rows_.data();
  QList<LazyRows::RowBuilder> builders;
  const KivoraTheme& theme = KivoraTheme::of(this);
  // Static, so that the reference below has a lasting object to bind to when no guild is open.
  static const Json noGuild = Json::object();
  const Json& guildJson = guild ? guild->json() : noGuild;
  const std::vector<Json>& members = deps_.community.members();
  for (const Json& m : list) {
    // In a guild the name takes the colour worked out from the member's roles; in a group, which
    // has no roles, it takes the plain text colour.
    const QColor colour = guild ? authorRoleColor(members, guildJson, stringAt(field(m, "user"), "id"),
                                                  theme.colors.onSurface, KivoraSurfaces::of(this).low)
                                : theme.colors.onSurface;
    // A member opens the profile on a click or Enter, and the person's menu
    // on a right click or a long press, as every view of a person does.
    ChatDeps* deps = &deps_;
    // Each builder owns copies of its member and colour, since the local list is gone by the time
    // a row is built later. The deps are reached through a pointer instead of a copy, so they have
    // to outlive the rows.
    builders << [m, colour, deps]() -> QWidget* {
      auto* row = new GuildMemberRow(m, colour);
      const User user(field(m, "user"));
      // Without an id there is no one to open a profile for, so the row is returned with no click
      // action and no menu.
      if (user.id().isEmpty()) return row;
      QPointer<GuildMemberRow> view(row);
      row->setAccessibleName(user.name());
      if (deps->showProfile)
        row->setOnOpen([deps, view, user] {
          // Both are checked again at the click: the row may have been deleted, and deps is read
          // live, so the callback need not be the one seen when the row was built.
          if (view && deps->showProfile) deps->showProfile(view, user, anchorRectOf(view));
        });
      if (!deps->personActions) return row;
      // The region wraps the row, so in this case the widget handed to the list is the region and
      // not the GuildMemberRow.
      return new ContextRegion(
          true,
          [deps, view, user]() -> std::vector<MenuAction> {
            if (!view || !deps->personActions) return {};
            return deps->personActions(view, user);
          },
          row);
    };
  }
  rows_ = new LazyRows(builders, kSideViewMetrics.listPadding, this);
  // The stretch factor gives the rows all the height the header leaves.
  column_->addWidget(rows_, 1);
}

void MemberList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).low);
}

// Works on a copy and on the top level only: a nested object is replaced as a whole, and a fetched
// null overwrites too. {"id": "5", "name": "A"} merged with {"name": "B", "bio": "x"} gives id 5,
// name B and bio x. An answer that is no object leaves the recipient unchanged.
Json DesktopDmProfile::mergedUser(const Json& recipient, const Json& fetched) {
  Json out = recipient.is_object() ? recipient : Json::object();
  if (fetched.is_object())
    for (auto it = fetched.begin(); it != fetched.end(); ++it) out[it.key()] = it.value();
  return out;
}

DesktopDmProfile::DesktopDmProfile(ChatDeps& deps, QWidget* parent) : QWidget(parent) {
  const std::optional<Channel> channel = deps.navigation.channel();
  const std::optional<SharedJson> shared = channel ? channel->recipient() : std::nullopt;
  const std::optional<User> recipient = shared ? std::optional<User>(User(*shared)) : std::nullopt;
  setObjectName(QStringLiteral("desktop-dm-profile"));
  // A recipient without a usable id has no profile to show.
  if (!recipient || recipient->id().isEmpty() || recipient->id() == QLatin1String("0")) {
    // The panel takes no width and content_ stays null, so a caller of content() has to allow for
    // null.
    setFixedWidth(0);
    return;
  }
  setFixedWidth(int(kSideViewMetrics.profileWidth));
  auto* column = new QVBoxLayout(this);
  // The one pixel on the left is kept free for the divider that paintEvent() draws there.
  column->setContentsMargins(1, 0, 0, 0);
  const QPointer<HttpApi> api(&deps.api);
  const QString id = recipient->id();
  const Json base = recipient->json();
  std::function<void(QWidget*, User, QRectF)> showProfile = deps.showProfile;
  ProfileCardDeps cardDeps{deps.session, deps.community, deps.navigation, deps.texts};
  cardDeps.preferences = deps.preferences;
  cardDeps.contextActions = deps.personActions;
  QPointer<CommunityArea> community(&deps.community);
  cardDeps.openDm = [community](User user) { return openDmWith(community, user.id()); };
  // The first function starts the fetch and the second builds the card from its answer. Neither
  // captures this or the deps reference; they hold copies and guarded pointers, as they may run
  // after the constructor has returned.
  auto* content = new AsyncContent<Json>(
      [api, id] { return fetchUser(api, id); },
      [base, showProfile, cardDeps](QWidget* context, const Json& fetched) -> QWidget* {
        const User user(mergedUser(base, fetched));
        auto* card = new QWidget(context);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(0, 0, 0, kSideViewMetrics.profilePadding);
        v->setSpacing(0);
        auto* scroll = new QScrollArea(card);
        scroll->setObjectName(QStringLiteral("dm-profile-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        // The scroll area takes ownership of the profile card, and because it is resizable the
        // card follows the panel's width while only its height scrolls.
        scroll->setWidget(new UserProfileCard(cardDeps, user, std::nullopt, ProfileCardLayout{.docked = true}));
        v->addWidget(scroll, 1);
        // The button's action outlives this call, so it has to notice when the card it anchors to
        // is gone.
        QPointer<QWidget> anchor(card);
        // Without a showProfile callback the button is still made, but with an empty action.
        auto* full = new KButton(QStringLiteral("viewFullProfile"),
                                 showProfile ? std::function<void()>([anchor, user, showProfile] {
                                   if (anchor) showProfile(anchor, user, QRectF());
                                 })
                                             : std::function<void()>(),
                                 KButton::Options{std::nullopt, true}, card);
        const int pad = kSideViewMetrics.profilePadding;
        auto* row = new QHBoxLayout;
        row->setContentsMargins(pad, pad, pad, 0);
        row->addWidget(full);
        v->addLayout(row);
        return card;
      });
  content_ = content;
  column->addWidget(content);
}

void DesktopDmProfile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).low);
  p.fillRect(QRect(0, 0, 1, height()), KivoraTheme::of(this).dividerColor);
}

// The dots are a bare widget painted by an event filter, so no separate widget class is needed for
// them.
TypingDots::TypingDots(const QString& text, QWidget* parent) : QWidget(parent) {
  const SideViewMetrics& m = kSideViewMetrics;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* dots = new QWidget;
  // Three steps of dot plus gap, the last gap included. With a dot of 6 and a gap of 3 the widget
  // is 27 wide and the dots start at 0, 9 and 18.
  dots->setFixedSize(int(3 * (m.dot + m.dotGap)), int(m.dot));
  struct DotPainter : QObject {
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
      // Other events go on to the widget. For a paint event the filter returns true below, which
      // keeps the widget's own painting from running.
      if (e->type() != QEvent::Paint) return false;
      auto* w = static_cast<QWidget*>(o);
      QPainter p(w);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(KivoraTheme::of(w).colors.onSurfaceVariant);
      // Declared again because a local class cannot use the constructor's local m.
      const SideViewMetrics& m = kSideViewMetrics;
      for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(i * (m.dot + m.dotGap), 0, m.dot, m.dot));
      return true;
    }
  };
  // The filter is a child of the widget it watches, so both are destroyed together.
  dots->installEventFilter(new DotPainter(dots));
  row->addWidget(new SignalPulse(dots, true));
  row->addSpacing(m.labelGap);
  label_ = new QLabel(text, this);
  label_->setTextFormat(Qt::PlainText);
  QFont f = label_->font();
  f.setPixelSize(int(m.labelSize));
  label_->setFont(f);
  label_->setMinimumWidth(0);
  // The label's own text width is ignored, so a long list of names is clipped to the room there is
  // instead of widening whatever holds the dots.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setThemedTextColor(label_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  row->addWidget(label_, 1);
}

}  // namespace kivora
