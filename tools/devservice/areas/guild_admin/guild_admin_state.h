#pragma once
// What the server administration routes keep beside the guild records:
// invites by code, bans, uploaded icons, auto-moderation settings and each
// guild's audit log (newest last).
#include "core/json_value.h"

#include <QByteArray>
#include <QString>
#include <map>

namespace kivora::devservice {

class DevService;
class Store;

struct GuildAdminState {
  static constexpr const char* kName = "guild_admin";

  // {"code", "guild_id", "channel_id", "inviter_id", "uses", "max_uses",
  //  "expires_at" (text or null), "revoked", "label"}
  std::map<QString, Json> invites;
  std::map<QString, Json> bans;      // guild id -> {user id: {"reason"}}
  std::map<QString, QByteArray> icons;  // guild id -> the uploaded bytes
  std::map<QString, QByteArray> iconTypes;
  std::map<QString, Json> automod;   // guild id -> its settings
  std::map<QString, Json> audit;     // guild id -> [entries]
  qint64 iconVersion = 0;
  // The seed's "guild_admin" section was read into the maps above.
  bool seeded = false;

  Json toJson() const {
    Json out = Json::object();
    Json codes = Json::object();
    for (const auto& [code, invite] : invites) codes[utf8(code)] = invite;
    out["invites"] = codes;
    Json logs = Json::object();
    for (const auto& [guild, entries] : audit) logs[utf8(guild)] = entries;
    out["audit"] = logs;
    Json banned = Json::object();
    for (const auto& [guild, users] : bans) banned[utf8(guild)] = users;
    out["bans"] = banned;
    return out;
  }
};

// The area's state, with the seed's invites and settings read on first use
// after every load.
GuildAdminState& guildAdminState(Store& store);

// Why an invite cannot be used ("invite_expired", "invite_revoked",
// "invite_maxed"), empty when it can; `now` as ISO-8601 text.
QString inviteRefusal(const Json& invite, const QString& now);
// The guild a usable invite of the area leads to, counting the use; empty
// with `refusal` set ("" for an unknown code) otherwise. The join route of
// the community area asks here after its seeded codes.
QString useGuildAdminInvite(Store& store, const QString& code, QString* refusal);
// Appends an audit entry of `guildId`.
void appendGuildAudit(Store& store, const QString& guildId, const QString& actorId, const QString& action,
                      const QString& targetId, const QString& reason = QString());

}  // namespace kivora::devservice
