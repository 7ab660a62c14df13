#pragma once
// One place the user was: the open channel, guild and page when it was
// recorded. Restoring it uses only the ids and looks the records up again in
// the lists held then.
#include <QString>
#include <optional>

#include "model/records/channel.h"
#include "model/records/guild.h"

namespace kivora {

struct Location {
  std::optional<Channel> channel;
  std::optional<Guild> guild;
  QString page;
};

// What a screen captures to recognise work started for another composer
// session: compared as a whole.
struct ChatComposerScope {
  std::optional<QString> userId;
  // The session family, else the access token the REST client holds.
  std::optional<QString> session;
  std::optional<QString> channelId;
  qint64 messageAccessGeneration = 0;
  qint64 selectionTicket = 0;
  qint64 draftsGeneration = 0;
  bool operator==(const ChatComposerScope&) const = default;
};

struct ForumAccessScope {
  QString userId;
  std::optional<QString> sessionFamily;
  qint64 messageAccessGeneration = 0;
  bool operator==(const ForumAccessScope&) const = default;
};

// How a channel is opened: around one message, with the voice preview, or on
// its chat page even when it is a voice channel.
struct ChannelSelection {
  std::optional<QString> aroundMessageId;
  bool previewVoice = true;
  bool stayInChat = false;
};

}  // namespace kivora
