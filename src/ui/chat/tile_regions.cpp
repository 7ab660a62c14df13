/*
 * Builds the secondary-click menus for the parts of a message tile. The hit's kind picks the menu:
 * a person hit goes to the shared person actions, and a link is routed first, since a link to a
 * known member counts as a person. Other links get an open action that goes through
 * activateTileHit and a copy action.
 */
#include "ui/chat/tile_regions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "state/community/community_area.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/tile_context.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

// Scans the open guild's members in order and returns the first match; an empty id returns before
// the scan.
std::optional<User> mentionedMember(const ChatDeps& deps, const QString& userId) {
  if (userId.isEmpty()) return std::nullopt;
  for (const Json& m : deps.community.members())
    if (stringAt(field(m, "user"), "id") == userId) return User(field(m, "user"));
  return std::nullopt;
}

std::vector<MenuAction> tileRegionActions(QWidget* context, ChatDeps& deps, const Message& message,
                                          const TileHit& hit, const QRectF& windowRect,
                                          const std::function<void()>& revealSpoilers) {
  auto person = [&deps, context](const User& user) -> std::vector<MenuAction> {
    if (!deps.personActions || user.id().isEmpty()) return {};
    return deps.personActions(context, user);
  };
  switch (hit.kind) {
    case TileHitKind::avatar:
    case TileHitKind::name:
      return person(message.author());
    case TileHitKind::link: {
      const LinkRoute route = routeMessageLink(hit.href);
      // A profile link whose id is not among the members falls through and gets the ordinary link
      // menu.
      if (route.action == LinkAction::profile)
        if (const std::optional<User> member = mentionedMember(deps, route.profileId)) return person(*member);
      std::vector<MenuAction> actions;
      MenuAction open;
      open.label = QStringLiteral("openLink");
      open.icon = lineIcon(KLineGlyph::external);
      // Shares the tap's way, so a link opens from the menu as it would from
      // a click, confirmations and refusals included.
      QPointer<QWidget> view(context);
      // The action runs after this call has returned, so message and hit are captured as copies
      // and the view is guarded; deps is held by address and must live as long as the view.
      const Message m = message;
      const TileHit h = hit;
      ChatDeps* shared = &deps;
      open.onTap = [view, shared, m, h, windowRect, revealSpoilers] {
        if (view) activateTileHit(view, *shared, m, h, windowRect, revealSpoilers);
      };
      actions.push_back(std::move(open));
      MenuAction copy;
      copy.label = QStringLiteral("copy");
      copy.icon = lineIcon(KLineGlyph::copy);
      const QString href = hit.href;
      copy.onTap = [href] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(href);
      };
      actions.push_back(std::move(copy));
      return actions;
    }
    default:
      return {};
  }
}

}  // namespace kivora
