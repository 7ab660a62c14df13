/*
 * Builds the entry lists for the context menus of a channel row and a category row. The
 * permission, the offered hooks and the names are read while the list is built; a category's
 * channels are read again when an entry is tapped. An entry checks that its widget still exists,
 * then either calls a neighbouring screen's hook or hands a coroutine to perform and detaches it.
 * Captured areas are guarded pointers, so an entry tapped late ends quietly instead of touching a
 * destroyed object.
 */
#include "ui/sidebar/sidebar_menus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/shell_neighbours.h"

namespace kivora {

namespace {

// Sets the plain tap alone. A caller whose target can open anchored at the entry adds onTapAt to
// the returned action.
MenuAction sidebarMenuEntry(const char* label, KLineGlyph glyph, std::function<void()> onTap) {
  MenuAction a;
  a.label = QString::fromLatin1(label);
  a.icon = lineIcon(glyph);
  a.onTap = std::move(onTap);
  return a;
}

// Gives the parent as text so that it compares with Channel::id(): a numeric 42 becomes "42". A
// missing, null or otherwise typed parent gives an empty string.
QString menuParentId(const Channel& channel) {
  const Json& parent = field(channel.json(), "parent_id");
  if (parent.is_string()) return string(parent);
  if (parent.is_number_integer()) return QString::number(parent.get<qint64>());
  return QString();
}

// The coroutines below take what they need by value and check their guards
// after every await: the menu and its row may be gone by then.
QCoro::Task<void> acknowledgeIn(QPointer<MessagesArea> messages, Channel channel) {
  if (!messages) co_return;
  QCoro::Task<void> ack = messages->acknowledge(false, channel);
  co_await std::move(ack);
}

QCoro::Task<void> acknowledgeAll(QPointer<MessagesArea> messages, QList<Channel> children) {
  // acknowledge swallows its own failures, so every child is tried.
  for (const Channel& child : children) {
    // Checked again on each round, since the area may have been destroyed while the previous
    // acknowledgement was awaited.
    if (!messages) co_return;
    QCoro::Task<void> ack = messages->acknowledge(false, child);
    co_await std::move(ack);
  }
}

QCoro::Task<void> muteAllForAnHour(QPointer<DesktopArea> desktop, QList<Channel> children) {
  // One request at a time; the first refusal stops the loop and reaches
  // perform, the children before it stay muted.
  for (const Channel& child : children) {
    if (!desktop) co_return;
    QCoro::Task<void> mute = desktop->setNotificationScope(child.id(), Json{{"mute_for", "1h"}}, false);
    co_await std::move(mute);
  }
}

// Asks for a name, then sends it. With evenWhenGone false the request also needs the row to have
// survived the prompt; with true a surviving api is enough.
QCoro::Task<void> renameChannel(QPointer<QWidget> context, QPointer<HttpApi> api, QString channelId, QString name,
                                bool evenWhenGone) {
  QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("name"), PromptOptions{.initial = name});
  const std::optional<QString> entered = co_await std::move(asking);
  // No value from the prompt ends the rename before anything is sent.
  if (!entered) co_return;
  if (!evenWhenGone && !context) co_return;
  if (!api) co_return;
  // Nothing changes here: the new name comes back as the channel's update.
  QCoro::Task<Json> patch = api->request(QStringLiteral("PATCH"), apiPath({QStringLiteral("channels"), channelId}),
                                         Json{{"name", entered->toStdString()}});
  co_await std::move(patch);
}

}  // namespace

QList<Channel> categoryChildren(const NavigationArea& navigation, const QString& categoryId) {
  QList<Channel> out;
  // Held in a local so that the server's data outlives the loop over its channels. With no server
  // open the list is empty.
  const std::optional<Guild> guild = navigation.guild();
  if (!guild) return out;
  // The category itself is left out even if its own "parent_id" names it.
  for (const Channel& c : guild->channels())
    if (c.id() != categoryId && menuParentId(c) == categoryId) out << c;
  return out;
}

std::vector<MenuAction> channelMenu(QWidget* context, const SidebarDeps& deps, const Channel& channel) {
  QPointer<QWidget> view(context);
  QPointer<MessagesArea> messages(&deps.messages);
  QPointer<HttpApi> api(&deps.api);
  // A plain pointer, unlike the guarded ones above: the neighbours must outlive any menu built
  // here.
  ShellNeighbours* neighbours = &deps.neighbours;
  const QString id = channel.id();
  std::vector<MenuAction> out;
  out.push_back(sidebarMenuEntry("markRead", KLineGlyph::checkAll, [view, messages, channel] {
    if (!view) return;
    // The lambda is no coroutine itself. It passes copies into the frame of acknowledgeIn, so its
    // captures need not live until the request ends.
    KAction ack = [messages, channel] { return acknowledgeIn(messages, channel); };
    detach(perform(view, std::move(ack)), "mark read");
  }));
  // Both entries open the same preferences for this channel and differ in label and icon.
  for (const char* label : {"muteDuration", "notifications"}) {
    MenuAction a = sidebarMenuEntry(
        label, std::string_view(label) == "muteDuration" ? KLineGlyph::mute : KLineGlyph::notifications,
        [view, neighbours, id] {
          if (view) neighbours->notificationPreferences(view, id, false, std::nullopt);
        });
    // The tap with a rectangle passes it on as the anchor; the plain tap above passes nullopt.
    a.onTapAt = [view, neighbours, id](QRectF rect) {
      if (view) neighbours->notificationPreferences(view, id, false, rect);
    };
    out.push_back(std::move(a));
  }
  MenuAction invite = sidebarMenuEntry("invite", KLineGlyph::invite, [view, neighbours, channel] {
    if (view) neighbours->inviteDialog(view, channel, std::nullopt);
  });
  invite.onTapAt = [view, neighbours, channel](QRectF rect) {
    if (view) neighbours->inviteDialog(view, channel, rect);
  };
  // The hook is asked once, as the menu is built; an entry that is not offered is dropped here.
  if (ShellNeighbours::offered(neighbours, NeighbourHook::inviteDialog)) out.push_back(std::move(invite));
  if (deps.community.can(Permissions::kManageChannels)) {
    const QString name = channel.name();
    out.push_back(sidebarMenuEntry("edit", KLineGlyph::edit, [view, api, id, name] {
      if (!view) return;
      KAction rename = [view, api, id, name] { return renameChannel(view, api, id, name, false); };
      detach(perform(view, std::move(rename)), "channel rename");
    }));
  }
  return out;
}

std::vector<MenuAction> categoryMenu(QWidget* context, const SidebarDeps& deps, const Channel& category) {
  QPointer<QWidget> view(context);
  QPointer<MessagesArea> messages(&deps.messages);
  QPointer<DesktopArea> desktop(&deps.desktop);
  // Needed at tap time to look up the children. If it is gone, the entries for marking read and
  // muting do nothing.
  QPointer<NavigationArea> navigation(&deps.navigation);
  QPointer<HttpApi> api(&deps.api);
  ShellNeighbours* neighbours = &deps.neighbours;
  const QString id = category.id();
  std::vector<MenuAction> out;
  // The children are read when the sidebarMenuEntry runs, not when the menu opened.
  out.push_back(sidebarMenuEntry("markRead", KLineGlyph::checkAll, [view, messages, navigation, id] {
    if (!view || !navigation) return;
    const QList<Channel> children = categoryChildren(*navigation, id);
    KAction ack = [messages, children] { return acknowledgeAll(messages, children); };
    detach(perform(view, std::move(ack)), "category mark read");
  }));
  out.push_back(sidebarMenuEntry("muteOneHour", KLineGlyph::mute, [view, desktop, navigation, id] {
    if (!view || !navigation) return;
    // This list is a snapshot: a channel added to the category while the requests run is not
    // muted.
    const QList<Channel> children = categoryChildren(*navigation, id);
    KAction mute = [desktop, children] { return muteAllForAnHour(desktop, children); };
    detach(perform(view, std::move(mute)), "category mute");
  }));
  if (deps.community.can(Permissions::kManageChannels)) {
    out.push_back(sidebarMenuEntry("newChannel", KLineGlyph::add, [view, neighbours, id] {
      if (view) neighbours->createChannelDialog(view, id);
    }));
    const QString name = category.name();
    out.push_back(sidebarMenuEntry("edit", KLineGlyph::edit, [view, api, id, name] {
      // The row must still exist when the entry is tapped, because the prompt opens on it; after
      // that it may go.
      if (!view) return;
      // Unlike a channel's, a category's new name is sent even when its row
      // went meanwhile.
      KAction rename = [view, api, id, name] { return renameChannel(view, api, id, name, true); };
      detach(perform(view, std::move(rename)), "category rename");
    }));
  }
  // Captures just the id, so it works without the row. The clipboard is tested for null before
  // use.
  out.push_back(sidebarMenuEntry("copyId", KLineGlyph::copy, [id] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(id);
  }));
  return out;
}

}  // namespace kivora
