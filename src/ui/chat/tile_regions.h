#pragma once
// The context menus of the parts of a message tile that are regions of
// their own: a person (the author's avatar and name, a mention of a member)
// opens the user menu, any other link "openLink" and "copy". Everywhere
// else a secondary click opens the message's actions.
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "model/records/message.h"
#include "ui/kit/menu_action.h"

class QWidget;

namespace kivora {

struct ChatDeps;
struct TileHit;

// The menu of the region under `hit`; empty when the hit is no region of
// its own (the message's actions apply). `windowRect` is the hit's
// rectangle in the window.
std::vector<MenuAction> tileRegionActions(QWidget* context, ChatDeps& deps, const Message& message,
                                          const TileHit& hit, const QRectF& windowRect,
                                          const std::function<void()>& revealSpoilers);

// The member of the open guild a mention's id names, if any.
std::optional<User> mentionedMember(const ChatDeps& deps, const QString& userId);

}  // namespace kivora
