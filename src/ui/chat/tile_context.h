#pragma once
// The context message tiles are laid out in, made from the state for one
// view: names, role colours and emoji of the open guild, the viewer, the
// language and theme, streamer safety, and where in-app links go. Also what
// a tap on a tile's link, reaction, avatar or name does.
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>

#include "ui/chat/chat_deps.h"
#include "ui/chat/message_tile_layout.h"

class QWidget;

namespace kivora {

class EmojiPictures;
class LinkPreviewCards;
class MessagePlayers;

// The players of message media the program plays through (set once by the
// program's composition); null: sounds and videos do not play.
void setMessagePlayers(std::shared_ptr<MessagePlayers> players);
MessagePlayers* messagePlayers();

// `previews`: the view's link previews; none shows no previews.
TileContext makeTileContext(ChatDeps& deps, QWidget* view, EmojiPictures* emoji, LinkPreviewCards* previews = nullptr);

// Acts on a tap on `hit` of a tile showing `message`; `windowRect` is the
// hit's rectangle in the window, `revealSpoilers` shows the message's
// spoilers.
void activateTileHit(QWidget* context, ChatDeps& deps, const Message& message, const TileHit& hit,
                     const QRectF& windowRect, const std::function<void()>& revealSpoilers);

}  // namespace kivora
