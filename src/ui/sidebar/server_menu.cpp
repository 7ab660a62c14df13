/*
 * Builds the action list for a server and the header button that shows part of it as a drop-down.
 * serverMenu decides which entries apply, from membership, rights and pins; serverHeaderActions
 * picks from that list by label, adds entries of its own and sets the order;
 * ServerHeaderButton::showMenu turns the result into menu rows. Tapping an entry may start a
 * coroutine that outlives the menu, so the callbacks hold copied ids or guilds and QPointers to
 * the view and the state areas.
 */
#include "ui/sidebar/server_menu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/perform.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/sidebar_metrics.h"

namespace kivora {

namespace {

// The label is a key and not the shown text: serverHeaderActions finds entries by it, and showMenu
// translates it when the rows are made.
MenuAction serverMenuEntry(const char* label, KLineGlyph glyph, std::function<void()> onTap) {
  MenuAction a;
  a.label = QString::fromLatin1(label);
  a.icon = lineIcon(glyph);
  a.onTap = std::move(onTap);
  return a;
}

// Membership is read from the community's own list, so a server shown without being in it gets no
// read, notification, pin or leave entries from serverMenu.
bool isGuildMember(const CommunityArea& community, const QString& guildId) {
  for (const Guild& g : community.guilds())
    if (g.id() == guildId) return true;
  return false;
}

// Takes the first text channel in the service's order. A server without one gives nullopt, which
// serverMenu passes on to the invite dialog as it is.
std::optional<Channel> firstInviteChannel(const Guild& guild) {
  for (const Channel& c : guild.channels())
    if (c.type() == QLatin1String("text")) return c;
  return std::nullopt;
}

// The menu's lambdas are not coroutines themselves; they call functions like this one. The
// parameters are taken by value so that they live in the coroutine's frame and outlast the
// lambda's captures.
QCoro::Task<void> markGuildReadIn(QPointer<CommunityArea> community, Guild guild) {
  if (!community) co_return;
  QCoro::Task<void> marking = community->markGuildRead(std::move(guild));
  co_await std::move(marking);
}

QCoro::Task<void> openSettingsIn(QPointer<NavigationArea> navigation, Guild guild) {
  if (!navigation) co_return;
  QCoro::Task<void> opening = navigation->openGuildSettings(std::move(guild));
  co_await std::move(opening);
}

QCoro::Task<void> pinIn(QPointer<QWidget> view, QPointer<CommunityArea> community, QPointer<SessionArea> session,
                        std::function<QString(const QString&)> t, std::function<void()> changed, QString guildId) {
  if (!community) co_return;
  QCoro::Task<bool> toggling = community->toggleGuildPin(guildId);
  // This entry was offered for an unpinned server, so a false answer from the toggle is read as a
  // refusal. The view and the session are tested after the wait because either may have gone
  // meanwhile.
  const bool pinned = co_await std::move(toggling);
  // The pins may have changed since the menu was built: a sixth is refused.
  if (!pinned && view && session) {
    session->showFailure(t(QStringLiteral("pinLimit")));
    if (changed) changed();
  }
}

// Uses the same toggle as pinIn, but here false is the expected answer, so the result is dropped.
QCoro::Task<void> unpinIn(QPointer<CommunityArea> community, QString guildId) {
  if (!community) co_return;
  QCoro::Task<bool> toggling = community->toggleGuildPin(guildId);
  co_await std::move(toggling);
}

QCoro::Task<void> movePinIn(QPointer<CommunityArea> community, QString guildId, int offset) {
  if (!community) co_return;
  QCoro::Task<void> moving = community->moveGuildPin(guildId, offset);
  co_await std::move(moving);
}

QCoro::Task<void> leaveIn(QPointer<QWidget> view, QPointer<HttpApi> api, QPointer<CommunityArea> community,
                          QPointer<NavigationArea> navigation, QString guildId) {
  if (!view) co_return;
  QCoro::Task<bool> asking = confirmAction(view, QStringLiteral("leaveServer"));
  const bool confirmed = co_await std::move(asking);
  // The dialog may stay open for long, so the QPointers are tested after the wait and not before
  // it: api here, the rest once the request is done.
  if (!confirmed || !api) co_return;
  // Not found counts as done: a server the service already removed us from
  // is left all the same.
  QCoro::Task<void> leaving = api->deleteIfExists(
      apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members"), QStringLiteral("@me")}));
  co_await std::move(leaving);
  // A menu whose view went leaves the list to the service's own event.
  if (!view || !community || !navigation) co_return;
  // The list changes after the request, so an exception from the request leaves the server in
  // place. Going home follows the removal, as the view may still be on that server.
  community->removeGuild(Json(guildId.toStdString()));
  navigation->open(QStringLiteral("home"));
}

// The action comes as a callable that makes the task, so none of its work starts when the view is
// already gone.
void runServerAction(QPointer<QWidget> view, KAction action, const char* what) {
  if (!view) return;
  detach(perform(view, std::move(action)), what);
}

// One button node, expanded while the drop-down shows; the name and the
// chevron inside are not read apart.
class HeaderAccessible : public QAccessibleWidget {
 public:
  explicit HeaderAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const ServerHeaderButton* header() const { return static_cast<const ServerHeaderButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return header()->accessibleText();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // Both flags come from open(), so they stay opposites, and setOpen has to update the button
    // before it announces a change.
    s.expanded = header()->open();
    s.collapsed = !header()->open();
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // A press from assistive technology takes the same path as a click, and showMenu ignores it
    // while the menu is open.
    if (name == pressAction()) const_cast<ServerHeaderButton*>(header())->showMenu();
  }
};

// The constructor registers this under ServerHeaderButton's class name, which is what makes the
// static_cast in header() valid.
QAccessibleInterface* makeHeader(QObject* o) { return new HeaderAccessible(static_cast<QWidget*>(o)); }

}  // namespace

std::vector<MenuAction> pinActions(QWidget* context, const SidebarDeps& deps, const Guild& guild) {
  QPointer<QWidget> view(context);
  QPointer<CommunityArea> community(&deps.community);
  QPointer<SessionArea> session(&deps.session);
  const auto t = deps.texts.t;
  const auto changed = deps.changed;
  const QString id = guild.id();
  const QStringList pins = deps.community.pinnedGuilds();
  const qsizetype i = pins.indexOf(id);
  std::vector<MenuAction> out;
  if (i < 0) {
    MenuAction pin = serverMenuEntry("pinServer", KLineGlyph::pin, [view, community, session, t, changed, id] {
      runServerAction(
          view, [view, community, session, t, changed, id] { return pinIn(view, community, session, t, changed, id); },
          "pin server");
    });
    // With the pins full the entry stays in the list but is disabled.
    pin.enabled = pins.size() < kMaxPinnedGuilds;
    out.push_back(std::move(pin));
    return out;
  }
  out.push_back(serverMenuEntry("unpinServer", KLineGlyph::pin, [view, community, id] {
    runServerAction(
        view, [community, id] { return unpinIn(community, id); }, "unpin server");
  }));
  // A move that would leave the list is not offered: of three pins, index 0 gets moveDown, 1 gets
  // both and 2 gets moveUp. A single pin gets neither.
  if (i >= 1)
    out.push_back(serverMenuEntry("moveUp", KLineGlyph::up, [view, community, id] {
      runServerAction(
          view, [community, id] { return movePinIn(community, id, -1); }, "move pin");
    }));
  if (i < pins.size() - 1)
    out.push_back(serverMenuEntry("moveDown", KLineGlyph::chevronDown, [view, community, id] {
      runServerAction(
          view, [community, id] { return movePinIn(community, id, 1); }, "move pin");
    }));
  return out;
}

// Entries for members depend on the community's list, while the others have their own conditions:
// invite on the dialog being offered, serverSettings on the right to edit, and copyId on nothing.
// Labels must stay distinct, because serverHeaderActions keys a hash by them.
std::vector<MenuAction> serverMenu(QWidget* context, const SidebarDeps& deps, const Guild& guild) {
  QPointer<QWidget> view(context);
  QPointer<CommunityArea> community(&deps.community);
  QPointer<NavigationArea> navigation(&deps.navigation);
  QPointer<HttpApi> api(&deps.api);
  ShellNeighbours* neighbours = &deps.neighbours;
  const QString id = guild.id();
  const bool member = isGuildMember(deps.community, id);
  std::vector<MenuAction> out;
  if (member) {
    out.push_back(serverMenuEntry("markRead", KLineGlyph::checkAll, [view, community, guild] {
      runServerAction(
          view, [community, guild] { return markGuildReadIn(community, guild); }, "mark server read");
    }));
    // Both entries open the same preferences and differ in label and icon.
    for (const char* label : {"muteDuration", "notifications"}) {
      MenuAction a = serverMenuEntry(
          label, std::string_view(label) == "muteDuration" ? KLineGlyph::mute : KLineGlyph::notifications,
          [view, neighbours, id] {
            if (view) neighbours->notificationPreferences(view, id, true, std::nullopt);
          });
      // showMenu prefers this form and passes the tapped row's rectangle, while onTap asks for the
      // same preferences without a place.
      a.onTapAt = [view, neighbours, id](QRectF rect) {
        if (view) neighbours->notificationPreferences(view, id, true, rect);
      };
      out.push_back(std::move(a));
    }
    const auto onboarding = deps.community.onboarding().constFind(id);
    // The server may be absent from the map, present with an empty value, or present but disabled.
    // The order of the tests keeps the iterator and the optional from being read before they are
    // known to hold something.
    if (onboarding != deps.community.onboarding().cend() && onboarding->has_value() && (*onboarding)->enabled())
      out.push_back(serverMenuEntry("onboarding", KLineGlyph::invite, [view, neighbours, guild] {
        if (view) neighbours->showGuildOnboarding(view, guild);
      }));
    for (MenuAction& a : pinActions(context, deps, guild)) out.push_back(std::move(a));
  }
  const std::optional<Channel> inviteChannel = firstInviteChannel(guild);
  MenuAction invite = serverMenuEntry("invite", KLineGlyph::invite, [view, neighbours, inviteChannel] {
    if (view) neighbours->inviteDialog(view, inviteChannel, std::nullopt);
  });
  invite.onTapAt = [view, neighbours, inviteChannel](QRectF rect) {
    if (view) neighbours->inviteDialog(view, inviteChannel, rect);
  };
  if (ShellNeighbours::offered(neighbours, NeighbourHook::inviteDialog)) out.push_back(std::move(invite));
  if (deps.community.canEditGuild(guild))
    out.push_back(serverMenuEntry("serverSettings", KLineGlyph::settings, [view, navigation, guild] {
      runServerAction(
          view, [navigation, guild] { return openSettingsIn(navigation, guild); }, "server settings");
    }));
  out.push_back(serverMenuEntry("copyId", KLineGlyph::copy, [id] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(id);
  }));
  if (member && !guild.mandatoryMembership())
    out.push_back(serverMenuEntry("leaveServer", KLineGlyph::logout, [view, api, community, navigation, id] {
      runServerAction(
          view, [view, api, community, navigation, id] { return leaveIn(view, api, community, navigation, id); },
          "leave server");
    }));
  return out;
}

std::vector<MenuAction> serverHeaderActions(QWidget* context, const SidebarDeps& deps, const Guild& guild) {
  QPointer<QWidget> view(context);
  QPointer<NavigationArea> navigation(&deps.navigation);
  ShellNeighbours* neighbours = &deps.neighbours;
  QHash<QString, MenuAction> byLabel;
  for (MenuAction& a : serverMenu(context, deps, guild)) byLabel.insert(a.label, std::move(a));
  std::vector<MenuAction> out;
  auto take = [&](const char* label) {
    // Whether an entry applies was settled in serverMenu, so a label missing there is simply
    // passed over. Entries not asked for by name, such as the pin moves and copyId, stay out of
    // the drop-down.
    const auto it = byLabel.constFind(QString::fromLatin1(label));
    if (it != byLabel.cend()) out.push_back(*it);
  };
  out.push_back(serverMenuEntry("guildOverview", KLineGlyph::info, [navigation] {
    if (navigation) navigation->open(QStringLiteral("guildOverview"));
  }));
  out.push_back(MenuAction::divider());
  take("invite");
  take("serverSettings");
  take("onboarding");
  if (deps.community.can(Permissions::kManageChannels))
    out.push_back(serverMenuEntry("newChannel", KLineGlyph::addCircle, [view, neighbours] {
      if (view) neighbours->createChannelDialog(view, std::nullopt);
    }));
  if (deps.community.can(Permissions::kServerSettings) &&
      ShellNeighbours::offered(neighbours, NeighbourHook::createEventDialog))
    out.push_back(serverMenuEntry("createEvent", KLineGlyph::calendar, [view, neighbours] {
      if (view) neighbours->createEventDialog(view);
    }));
  out.push_back(MenuAction::divider());
  take("notifications");
  take("markRead");
  out.push_back(MenuAction::divider());
  take("leaveServer");
  return out;
}

// ---- the header ---------------------------------------------------------------

namespace {

// The header shows the server's name and marks and asks the state for the
// server when its menu opens. Keeping the channels out of its copy lets an
// edit of one channel (an unread mark) change the state's map in place
// instead of copying every channel of the server for a holder that never
// reads them.
Guild withoutChannels(const Guild& guild) {
  // Copying key by key avoids duplicating the channel array even for a moment. The result must not
  // be used where channels matter, which is why showMenu asks the navigation for the full server.
  Json json = Json::object();
  for (auto it = guild.json().begin(); it != guild.json().end(); ++it)
    if (it.key() != "channels") json[it.key()] = it.value();
  return Guild(std::move(json));
}

}  // namespace

ServerHeaderButton::ServerHeaderButton(const SidebarDeps& deps, Guild guild, QWidget* parent)
    : QWidget(parent), deps_(deps), guild_(withoutChannels(guild)) {
  registerKitAccessible(staticMetaObject.className(), &makeHeader);
  setObjectName(QStringLiteral("server-header"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  const KServerHeaderMetrics& m = kServerHeaderMetrics;
  row->setContentsMargins(m.sidePadding, 0, m.sidePadding, 0);
  row->setSpacing(m.chevronGap);
  chevron_ = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronDown), m.chevron, std::nullopt, {}, this);
  chevron_->setColorRole([](const KivoraTheme& t) { return t.colors.onSurface; });
  // This stretch holds the name's place until refresh puts the name in front and removes it.
  row->addStretch(1);
  row->addWidget(chevron_);
  refresh();
}

void ServerHeaderButton::setGuild(Guild guild) {
  // With the same name, mark and id the label widget is kept, but the stored copy is still
  // replaced so that its other fields are current when the menu falls back to it.
  if (guild.name() == guild_.name() && guild.verifiedOfficial() == guild_.verifiedOfficial() &&
      guild.id() == guild_.id()) {
    guild_ = withoutChannels(guild);
    return;
  }
  guild_ = withoutChannels(guild);
  refresh();
}

void ServerHeaderButton::refresh() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // Deleting the widget also takes it out of the layout, leaving the chevron behind for the new
  // name to go in front of. The constructor makes the first call, so name_ has to be null by then.
  delete name_;
  KTextStyle style = KivoraTheme::of(this).text.titleMedium;
  style.size = kServerHeaderMetrics.nameSize;
  style.weight = 700;
  name_ = new OfficialGuildName(guild_.name(), deps_.texts.t(QStringLiteral("officialCommunity")),
                                guild_.verifiedOfficial(), style, 1, this);
  // Lets clicks on the name reach the button, whose release handler opens the menu.
  name_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->insertWidget(0, name_, 1);
  // Index 1 is the constructor's stretch on the first call and the chevron on later ones. A
  // widget's item has no spacerItem, so the chevron is left alone. removeItem does not free the
  // item, hence the delete.
  if (QLayoutItem* stretch = row->itemAt(1); stretch && stretch->spacerItem()) {
    row->removeItem(stretch);
    delete stretch;
  }
  setAccessibleName(accessibleText());
  update();
}

QString ServerHeaderButton::accessibleText() const {
  QString label = guild_.name();
  if (guild_.verifiedOfficial()) label += QStringLiteral(" · ") + deps_.texts.t(QStringLiteral("officialCommunity"));
  return label;
}

QSize ServerHeaderButton::sizeHint() const { return QSize(kSidebarMetrics.width, kServerHeaderMetrics.height); }

void ServerHeaderButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // open_ keeps the highlight while the pointer is away in the drop-down. The divider is painted
  // afterwards so that the fill does not cover it.
  if (hovered_ || open_) p.fillRect(rect(), KivoraSurfaces::of(this).highest);
  p.fillRect(QRect(0, height() - 1, width(), 1), theme.dividerColor);
}

void ServerHeaderButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ServerHeaderButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ServerHeaderButton::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the button cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) showMenu();
}

void ServerHeaderButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    showMenu();
    return;
  }
  // Other keys go to QWidget, which ignores them so that a parent can handle them.
  QWidget::keyPressEvent(e);
}

// Holds the header by QPointer because it may be deleted while the menu shows. The menu's result
// is dropped, since the rows run their own actions; the wait serves to reset the open state once
// the menu has closed.
QCoro::Task<void> ServerHeaderButton::runMenu(QPointer<ServerHeaderButton> header, QRectF anchor,
                                              KMenuBuilder builder) {
  AnchoredMenuOptions options;
  options.gap = kServerHeaderMetrics.menuGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(header, anchor, std::move(builder), options);
  co_await std::move(shown);
  if (header) header->setOpen(false);
}

void ServerHeaderButton::setOpen(bool open) {
  open_ = open;
  chevron_->setIcon(lineIcon(open ? KLineGlyph::chevronUp : KLineGlyph::chevronDown));
  // In this event the set bits say which states changed, not their new values. A listener reads
  // those through HeaderAccessible::state, so open_ is assigned before the event is sent.
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(this, changed);
  sendKitAccessibleEvent(event);
  update();
}

void ServerHeaderButton::showMenu() {
  // The flag set below stays on until runMenu finishes, so repeated clicks or key presses cannot
  // stack a second menu.
  if (open_) return;
  const KServerHeaderMetrics& m = kServerHeaderMetrics;
  const QRectF anchor = anchorRectOf(this).adjusted(m.menuInset, 0, -m.menuInset, 0);
  setOpen(true);
  QPointer<ServerHeaderButton> self(this);
  const std::optional<Guild> open = deps_.navigation.guild();
  const std::vector<MenuAction> actions =
      serverHeaderActions(this, deps_, open && open->id() == guild_.id() ? *open : guild_);
  const auto t = deps_.texts.t;
  // Captures by value because the builder is moved into a coroutine and may run after showMenu has
  // returned.
  KMenuBuilder builder = [actions, t](KMenuHost& host) -> QWidget* {
    QList<QWidget*> rows;
    for (const MenuAction& a : actions) {
      if (a.isDivider()) {
        rows << new KMenuDivider;
        continue;
      }
      KMenuItem::Options o;
      o.icon = a.icon;
      o.destructive = a.destructive();
      o.closeOnTap = true;
      // The callback is made before the row it needs, so it captures a shared holder that is
      // filled in after construction. The QPointer inside turns null if the row is deleted, and
      // onTapAt then gets an empty rectangle.
      auto row = std::make_shared<QPointer<KMenuItem>>();
      // A disabled entry is given no callback at all.
      if (a.enabled) {
        const auto onTap = a.onTap;
        const auto onTapAt = a.onTapAt;
        o.onTap = [row, onTap, onTapAt] {
          if (onTapAt)
            onTapAt(*row ? anchorRectOf(row->data()) : QRectF());
          else if (onTap)
            onTap();
        };
      }
      // Two labels are shown under a different translation key; the rest are keys themselves. The
      // object name below keeps the plain label, so it does not vary with the language.
      QString text = a.label == QLatin1String("newChannel")      ? t(QStringLiteral("createChannel"))
                     : a.label == QLatin1String("notifications") ? t(QStringLiteral("notificationSettings"))
                                                                 : t(a.label);
      if (a.label == QLatin1String("invite")) o.foreground = KivoraTheme::of(&host).colors.primary;
      auto* item = new KMenuItem(text, std::move(o));
      item->setObjectName(QStringLiteral("menu-") + a.label);
      *row = item;
      rows << item;
    }
    auto* panel = new KMenuPanel(rows, kServerHeaderMetrics.menuWidth, kServerHeaderMetrics.menuPadding);
    panel->setObjectName(QStringLiteral("server-dropdown"));
    return panel;
  };
  detach(runMenu(self, anchor, std::move(builder)), "server drop-down");
}

}  // namespace kivora
