#include "areas/messages/messages_state.h"

namespace kivora::devservice {

Json MessagesState::toJson() const {
  Json out = Json::object();
  Json& byChannel = out["reactions"] = Json::object();
  for (const auto& [channelId, messages] : reactions) {
    Json& byMessage = byChannel[utf8(channelId)] = Json::object();
    for (const auto& [messageId, list] : messages) {
      Json& byEmoji = byMessage[utf8(messageId)] = Json::object();
      for (const MessageReaction& r : list) {
        Json users = Json::array();
        for (const QString& u : r.users) users.push_back(utf8(u));
        byEmoji[utf8(r.emoji)] = std::move(users);
      }
    }
  }
  Json& votes = out["poll_votes"] = Json::object();
  for (const auto& [pollId, byUser] : pollVotes) {
    Json& poll = votes[utf8(pollId)] = Json::object();
    for (const auto& [userId, options] : byUser) {
      Json chosen = Json::array();
      for (int option : options) chosen.push_back(option);
      poll[utf8(userId)] = std::move(chosen);
    }
  }
  return out;
}

}  // namespace kivora::devservice
