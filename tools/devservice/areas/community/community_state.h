#pragma once
// What the community routes keep beyond the seed's records: each account's
// rail arrangement and its revision, the social invitations addressed to each
// account, and the group invitations already taken. The seed's "community"
// object (invite codes, group invitations, social invitations, link
// previews, library items, accounts that were deleted) is read when needed.
#include "core/json_value.h"

#include <QString>
#include <deque>
#include <map>
#include <set>

namespace kivora::devservice {

class Store;

struct CommunityState {
  static constexpr const char* kName = "community";

  struct Rail {
    Json items = Json::array();
    qint64 revision = 0;
  };
  std::map<QString, Rail> rails;
  // By addressee; newest last. Made from the seed on first use.
  std::map<QString, std::deque<Json>> invitations;
  bool invitationsSeeded = false;
  std::set<QString> acceptedGroupInvites;
  // Invite codes the groups' admins made, by code: the group's id.
  std::map<QString, QString> createdGroupInvites;
  // Send codes learnt by refused messages, by channel id + ":" + viewer.
  std::map<QString, QString> dmSendCodes;

  Json toJson() const;
};

// Who read which announcement, by message id (the attention routes add it).
struct AttentionState {
  static constexpr const char* kName = "attention";
  std::map<QString, std::set<QString>> readers;

  Json toJson() const;
};

// A message's "announcement" object as `viewer` sees it: {"read_count",
// "me"}.
Json announcementOf(Store& store, const Json& message, const QString& viewer);
// Writes that object into `message` when it is an announcement; anything
// else stays as it is.
void showAnnouncementTo(Store& store, Json& message, const QString& viewer);

// The seed's "community" object; an empty object when the seed has none.
const Json& communitySeed(Store& store);
// The social invitations of an account, seeded with expiry times counted
// from the first use ("expires_in_minutes").
std::deque<Json>& invitationsOf(Store& store, const QString& userId);
// Whether the seed marks this account as deleted: its profile answers 404.
bool deletedAccount(Store& store, const QString& userId);
// A direct message refused for `viewer` with `code`: its send state says so.
void rememberDmSendCode(Store& store, const QString& channelId, const QString& viewer, const QString& code);
// The code a viewer's send state carries: a refusal remembered, else the
// seed's "dm_send_code" on the conversation; empty when they may write.
QString dmSendCodeFor(Store& store, const Json& channel, const QString& viewer);
// Adds the user to a guild's members and tells the members and the user;
// the guild as its new member sees it.
Json joinGuild(class DevService& service, const QString& guildId, const QString& userId);

}  // namespace kivora::devservice
