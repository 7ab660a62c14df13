/*
 * Answers the calls with which views of the shell reach dialogs, cards and pages that other
 * screens own. A view finds the object to ask by walking up its parents to the nearest widget that
 * provide has marked. StateShellNeighbours then builds the target's deps from the application
 * state and detaches the target's coroutine, or simply opens a page through the navigation. Work
 * that runs later holds QPointers to the state and tests them at the time of use, because neither
 * the view nor the state has to outlive a prompt or a menu.
 */
#include "ui/shell_neighbours.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/events/event_editor.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/guild_admin/guild_invites_tab.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/people/profile_identity.h"
#include "ui/friends/new_group.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// The arguments are taken by value because the coroutine goes on after the caller has returned.
// The state is tested after the prompt and not before it, since it may go away while the user is
// typing. A dismissed prompt or a name of spaces ends here without a request; "  plans " is sent
// as "plans".
QCoro::Task<void> createChannelIn(QPointer<QWidget> context, QPointer<KivoraState> root, QString guildId,
                                  std::optional<QString> parentId) {
  QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("newChannel"));
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || name->trimmed().isEmpty() || !root) co_return;
  Json body{{"name", name->trimmed().toStdString()}, {"type", "text"}};
  // Without a parent the key is left out of the body altogether, not sent as null.
  if (parentId) body["parent_id"] = parentId->toStdString();
  // The new channel comes back as the service's channel event.
  QCoro::Task<Json> creating = root->api().request(
      QStringLiteral("POST"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("channels")}), body);
  co_await std::move(creating);
}

// Sends a change that holds the single key mute_for, so the one-hour row sends {"mute_for": "1h"}.
// guildScope is handed on with the id to say which kind of scope the id belongs to.
QCoro::Task<void> muteIn(QPointer<KivoraState> root, QString id, bool guildScope, QString muteFor) {
  if (!root) co_return;
  QCoro::Task<void> muting =
      root->desktop().setNotificationScope(id, Json{{"mute_for", muteFor.toStdString()}}, guildScope);
  co_await std::move(muting);
}

// The channel is the coroutine's own copy, so the caller's may go away before the selection runs.
QCoro::Task<void> selectForPreview(QPointer<KivoraState> root, Channel channel) {
  if (!root) co_return;
  QCoro::Task<void> selecting = root->navigation().selectChannel(std::move(channel));
  co_await std::move(selecting);
}

// The value the menu closes with is dropped: what a row does lies in its action's onTap. The
// builder keeps its own copy of the actions, as it may be called after the caller's vector is
// gone.
QCoro::Task<void> showMenuAt(QPointer<QWidget> context, QRectF anchor, std::vector<MenuAction> actions) {
  if (!context) co_return;
  KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
    return new KMenuPanel(desktopMenuRows(&host, actions, true));
  };
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder));
  co_await std::move(shown);
}

}  // namespace

// Stores the bare pointer without taking ownership, so neighbours has to stay alive as long as
// views under subtree may ask for it. The pointer passes through void*, which is sound because
// both this function and of use exactly ShellNeighbours*; storing a derived pointer directly would
// break the cast back.
void ShellNeighbours::provide(QWidget* subtree, ShellNeighbours* neighbours) {
  subtree->setProperty("kivoraShellNeighbours", QVariant::fromValue(static_cast<void*>(neighbours)));
}

// The search starts at view itself and the nearest marked widget wins, so an inner subtree can
// override an outer one. A null pointer that was provided still counts as a valid property and
// ends the search with null. The result is also null when no widget up to the window is marked, so
// callers have to test it.
ShellNeighbours* ShellNeighbours::of(const QWidget* view) {
  for (const QWidget* w = view; w; w = w->parentWidget()) {
    const QVariant v = w->property("kivoraShellNeighbours");
    if (v.isValid()) return static_cast<ShellNeighbours*>(v.value<void*>());
  }
  return nullptr;
}

// Tells a view whether to show the entry for a hook at all. The switch has no default, which lets
// the compiler warn when a new hook is not listed; a value outside the list counts as not offered.
bool StateShellNeighbours::offers(NeighbourHook hook) const {
  switch (hook) {
    case NeighbourHook::createEventDialog:
    case NeighbourHook::inviteDialog:
    case NeighbourHook::newGroup:
      return true;
    // Its screen comes later; until then no view shows an entry for it.
    case NeighbourHook::feedbackDialog:
      return false;
    case NeighbourHook::showProfileIdentity:
    case NeighbourHook::showStatusEditor:
      return true;
  }
  return false;
}

void StateShellNeighbours::inviteDialog(QWidget* context, std::optional<Channel> channel,
                                        std::optional<QRectF> anchor) {
  std::optional<Json> given;
  if (channel) given = channel->json();
  // The kivora:: qualifier is needed here and in the methods below: inside a member of the same
  // name, the plain name would find the member and not the free function.
  detach(kivora::inviteDialog(context, guildAdminDeps(state_), anchor, std::move(given)), "invite panel");
}

// Not offered (see offers): no view calls these.

void StateShellNeighbours::createChannelDialog(QWidget* context, std::optional<QString> parentId) {
  // An empty id means there is no guild to create the channel in.
  const QString guildId = state_.navigation().guildId();
  if (guildId.isEmpty()) return;
  QPointer<QWidget> view(context);
  QPointer<KivoraState> root(&state_);
  // The guild id is captured now, so moving to another guild while the prompt is open does not
  // change where the channel is created.
  KAction create = [view, root, guildId, parentId] { return createChannelIn(view, root, guildId, parentId); };
  detach(perform(context, std::move(create)), "new channel");
}

void StateShellNeighbours::createEventDialog(QWidget* context) {
  detach(::kivora::createEventDialog(context, eventsDeps(state_)), "create event");
}

void StateShellNeighbours::notificationPreferences(QWidget* context, QString id, bool guildScope,
                                                   std::optional<QRectF> anchor) {
  // The mute choices of the preferences; the rest of them comes with the
  // preferences' own screen.
  QPointer<QWidget> view(context);
  QPointer<KivoraState> root(&state_);
  std::vector<MenuAction> actions;
  // Each pair is a label key and the mute_for value it sends: "forOneHour" sends "1h", "unmute"
  // sends "off".
  for (const auto& [label, value] :
       {std::pair{"forFifteenMinutes", "15m"}, std::pair{"forOneHour", "1h"}, std::pair{"forEightHours", "8h"},
        std::pair{"forOneDay", "24h"}, std::pair{"forever", "always"}, std::pair{"unmute", "off"}}) {
    MenuAction a;
    a.label = QString::fromLatin1(label);
    const QString muteFor = QString::fromLatin1(value);
    // A tap comes after this method has returned, so the closure holds copies and guarded
    // pointers. If the view is gone by then, nothing is sent; the state gets its own test in
    // muteIn.
    a.onTap = [view, root, id, guildScope, muteFor] {
      if (!view) return;
      KAction mute = [root, id, guildScope, muteFor] { return muteIn(root, id, guildScope, muteFor); };
      detach(perform(view, std::move(mute)), "notification mute");
    };
    actions.push_back(std::move(a));
  }
  // anchorRectOf(context) is evaluated even when an anchor was given, because value_or takes a
  // finished argument.
  detach(showMenuAt(view, anchor.value_or(anchorRectOf(context)), std::move(actions)), "notification preferences");
}

void StateShellNeighbours::showGuildOnboarding(QWidget*, Guild) {
  state_.navigation().open(QStringLiteral("guildOverview"));
}

void StateShellNeighbours::newGroup(QWidget* context) {
  if (!context) return;
  detach(kivora::newGroup(friendsDeps(state_), context), "new group");
}

void StateShellNeighbours::showQuickSwitch(QWidget* context) {
  detach(kivora::showQuickSwitch(context, quickSwitchDeps(state_)), "quick switch");
}

void StateShellNeighbours::showProfile(QWidget* context, User user, std::optional<QRectF> anchor) {
  // Beside what was clicked on the desktop layout (the card; for oneself the
  // own profile card), the page below it.
  if (!context || user.id().isEmpty()) return;
  ShowProfileOptions options;
  options.anchor = anchor;
  detach(kivora::showProfile(profilePageDeps(state_), context, std::move(user), std::move(options)), "profile");
}

void StateShellNeighbours::showProfileIdentity(QWidget* context, User user, QRectF anchor) {
  if (!context) return;
  detach(kivora::showProfileIdentity(screenTexts(state_), context, std::move(user), anchor), "identity card");
}

void StateShellNeighbours::feedbackDialog(QWidget*) {}

void StateShellNeighbours::showStatusEditor(QWidget* context, QRectF anchor) {
  if (!context) return;
  detach(kivora::showStatusEditor(statusDeps(state_), context, anchor), "status editor");
}

void StateShellNeighbours::showMobileVoicePreview(QWidget* context, Channel channel) {
  // The voice page shows a channel it has not joined as its preview.
  QPointer<KivoraState> root(&state_);
  KAction open = [root, channel] { return selectForPreview(root, channel); };
  detach(perform(context, std::move(open)), "voice preview");
}

void StateShellNeighbours::showMobileServerDirectory(QWidget*, Guild, bool) {
  state_.navigation().open(QStringLiteral("guildOverview"));
}

}  // namespace kivora
