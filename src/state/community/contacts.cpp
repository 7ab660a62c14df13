// Direct messages, relationships and presences.
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"

namespace kivora {

QString CommunityArea::relationshipUser(const Json& relationship) {
  const Json& nested = field(field(relationship, "user"), "id");
  return nested.is_null() ? stringAt(relationship, "user_id") : string(nested);
}

void CommunityArea::setDms(std::vector<Json> channels) {
  const std::optional<User>& user = root().session().user();
  const std::optional<QString> viewer = user ? std::optional<QString>(user->id()) : std::nullopt;
  QList<Channel> next;
  for (Json& c : channels) {
    Channel channelRecord(std::move(c), viewer);
    // A one-to-one conversation whose list names nobody but the viewer
    // cannot be shown; one that came without the list is kept, and its
    // other party is learnt later.
    if (channelRecord.type() == QLatin1String("dm") && field(channelRecord.json(), "recipients").is_array() &&
        !channelRecord.recipient())
      continue;
    next.append(std::move(channelRecord));
  }
  dms_ = std::move(next);
  ++dmsRevision_;
  revision().step();
  detach(hydrateDmRecipients(), "dm recipients");
}

void CommunityArea::setRelationships(std::vector<Json> relationships) {
  relationships_ = std::move(relationships);
  ++relationshipsRevision_;
  revision().step();
  // A new friend (or a friend gone) can change whether the open direct
  // message may be written; every caller that replaces the list gets this.
  detach(root().messages().refreshDmSendState(), "dm send state");
}

bool CommunityArea::receiveRelationship(const Json& relationship) {
  ++relationshipsRevision_;
  const QString userId = relationshipUser(relationship);
  const bool pending = std::any_of(relationships_.cbegin(), relationships_.cend(), [&](const Json& r) {
    return relationshipUser(r) == userId && isText(field(r, "type"), "incoming");
  });
  std::erase_if(relationships_, [&](const Json& r) { return relationshipUser(r) == userId; });
  relationships_.push_back(relationship);
  scheduleRevision();
  return pending;
}

void CommunityArea::removeRelationship(const Json& userId) {
  ++relationshipsRevision_;
  std::erase_if(relationships_, [&](const Json& r) { return dispatch::sameId(userId, field(field(r, "user"), "id")); });
  scheduleRevision();
}

void CommunityArea::setPresences(std::vector<Json> presences) {
  presences_.clear();
  for (Json& p : presences) {
    const QString id = stringAt(p, "user_id");
    presences_.insert(id, std::move(p));
  }
}

void CommunityArea::receivePresence(const Json& presence) {
  thread_local QString key;
  presences_.insert(dispatch::textInto(key, field(presence, "user_id")), presence);
  root()._scheduleGateway(root().presenceSignal());
}

}  // namespace kivora
