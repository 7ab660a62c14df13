#pragma once
// The system's players of message media, from the message-player module
// beside the program (kivora-message-players.so), opened at the first
// playback. Only that fixed path is tried, never a search path.
#include <QString>
#include <memory>

#include "platform/message_players.h"

namespace kivora {

QString messagePlayerModulePath();
// Players from the module at `modulePath`; they answer "unavailable" (a null
// player) when the module is missing or of another version.
std::unique_ptr<MessagePlayers> systemMessagePlayers(QString modulePath);

}  // namespace kivora
