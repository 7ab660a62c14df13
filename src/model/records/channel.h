#pragma once
// A channel of a guild, a direct message or a group. A direct-message channel
// built for the signed-in user also carries that user's id, to tell the
// other party of the conversation apart.
#include <QString>
#include <optional>

#include "model/shared_json.h"

namespace kivora {

class Channel {
 public:
  Channel() = default;
  explicit Channel(Json json, std::optional<QString> viewerId = std::nullopt);
  explicit Channel(SharedJson json, std::optional<QString> viewerId = std::nullopt);

  const Json& json() const { return json_.get(); }
  const SharedJson& shared() const { return json_; }
  // The map for a change in place by an owner that knows all its holders
  // (SharedJson::editable); null when anyone else holds it.
  Json* editable(long knownHolders) { return json_.editable(knownHolders); }
  const std::optional<QString>& viewerId() const { return viewerId_; }

  QString id() const;
  // Empty for direct messages and groups.
  QString guildId() const;
  // "text" when missing or null; in use: "text", "voice", "stage", "forum",
  // "category", "dm", "group_dm".
  QString type() const;
  bool voice() const;
  bool stage() const;
  bool forum() const;
  QString name() const;
  QString topic() const;
  bool unread() const;
  // The other party of a direct message: the first recipient with a real id
  // that is not the viewer.
  std::optional<SharedJson> recipient() const;
  // Why the viewer may not write in this direct message, when the service
  // says so with a code it knows.
  std::optional<QString> dmSendCode() const;

  // The line under a direct message's name. presence is the recipient's
  // presence map, or null.
  QString dmSubtitle(const Json& presence) const;

 private:
  bool isDirect() const;
  SharedJson json_;
  std::optional<QString> viewerId_;
};

}  // namespace kivora
