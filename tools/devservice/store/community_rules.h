#pragma once
// An independent check: re-implements the client's permission rules on purpose; never merge with src/model.
// Who may see and change what in the service's communities: the checks every
// message, channel, role and presence route makes before it acts or tells
// anyone through the gateway.
#include "store/store.h"

#include <QString>
#include <QStringList>

namespace kivora::devservice {

constexpr quint64 kPermissionView = 0x1;
constexpr quint64 kPermissionManageMessages = 0x4;
constexpr quint64 kPermissionManageChannels = 0x2000;
constexpr quint64 kPermissionManageRoles = 0x4000;
constexpr quint64 kPermissionServerSettings = 0x8000;
constexpr quint64 kPermissionAdministrator = 0x40000000;

// The guild that holds the channel; null for a direct message or an unknown id.
Json* guildOfChannel(Store& store, const QString& channelId);
// Whether the user is a guild member or a recipient of the channel.
bool canSeeChannel(Store& store, const QString& channelId, const QString& userId);
// Whether the user holds every bit of `bits` in the guild: the owner and the
// administrator bit hold all; otherwise the OR of "@everyone" and the
// member's roles.
bool holdsGuildPermission(Store& store, const QString& guildId, const QString& userId, quint64 bits);
// Whether the user holds every bit of `bits` in a guild channel: the guild's
// mask, then the channel's "@everyone" overwrite, then the overwrites of the
// member's roles together (an allow beats a deny). The owner and the
// administrator bit hold all; a direct message holds all for its recipients.
bool holdsChannelPermission(Store& store, const QString& channelId, const QString& userId, quint64 bits);
// A guild that people outside it may look into (its history answers
// "not_member" instead of "Unknown channel.").
bool previewableGuild(const Json& guild);
// The users who see this user's presence: friends, people sharing a direct
// message and members of a shared guild (without the user).
QStringList presenceAudience(Store& store, const QString& userId);
// Now as the service writes "created_at": UTC with milliseconds.
QString nowIso();

}  // namespace kivora::devservice
