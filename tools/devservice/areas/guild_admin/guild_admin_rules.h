#pragma once
// The bits each administration route needs and the checks of its values.
#include <QString>
#include <QStringList>

namespace kivora::devservice {

constexpr quint64 kPermissionInvite = 0x10000;
constexpr quint64 kPermissionKick = 0x800;
constexpr quint64 kPermissionBan = 0x1000;
constexpr quint64 kPermissionTimeout = 0x20000;

// "timeout_until": UTC ISO-8601 with milliseconds and "Z", not before now.
bool validTimeoutUntil(const QString& text, const QString& now);
// 2 to 32 letters, digits or "_".
bool validEmojiName(const QString& name);
bool validGuildName(const QString& name);
// The channels of a template: two text channels (the second may be empty)
// and one voice channel.
QStringList templateChannels(const QString& key);

}  // namespace kivora::devservice
