#pragma once
// The pure rules of the server settings screens: which tabs a user sees and
// which one stays selected, the channel an invite panel is for, the role
// editor's masks and colours, the member actions' texts and requests, and
// the create-or-join page's invite failures.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/json.h"
#include "model/links/invite_links.h"

namespace kivora {

class ApiError;

// Permission bits the server settings read.
inline constexpr quint64 kGuildManageRoles = 0x4000;
inline constexpr quint64 kGuildServerSettings = 0x8000;
inline constexpr quint64 kGuildRolesAndSettings = kGuildManageRoles | kGuildServerSettings;

// What the tab list depends on, read from the state once per build.
struct GuildTabFacts {
  // The server record's "can_manage_appearance" is true.
  bool manageAppearance = false;
  // can(0x8000) in the open server.
  bool serverSettings = false;
  // can(0xC000): manage roles and server settings together.
  bool rolesAndSettings = false;
  // The state holds an onboarding record for the server.
  bool onboardingCached = false;
};

// Every tab key in its fixed order.
const QStringList& guildSettingsTabOrder();
// A member who may only change the server's look.
bool guildAppearanceOnly(const GuildTabFacts& facts);
// Whether the chip of `tab` is shown.
bool guildTabShown(const QString& tab, const GuildTabFacts& facts);
// The chips shown, in order.
QStringList guildSettingsTabs(const GuildTabFacts& facts);
// The selection once the rules held: "invites" without the server-settings
// bit and "onboarding" without its condition fall back to "overview".
QString guildSettingsSelection(const QString& selected, const GuildTabFacts& facts);
// The tabs whose body is the one server overview editor.
bool guildOverviewEditorTab(const QString& tab);
// The lists a reload of the page loads again.
bool guildTabReloads(const QString& tab);

// The channel the invite panel is for: the given one; else the open channel
// when it belongs to the open server; else the open server's first text
// channel (a channel without a type counts as one); else none.
std::optional<Json> inviteDialogChannel(const std::optional<Json>& given, const std::optional<Json>& openChannel,
                                        const std::optional<Json>& openGuild);

// A role's "permissions" decimal text as a 64-bit mask; absent or unreadable
// gives 1 (view only).
quint64 roleMaskFromText(const Json& permissions);
QString roleMaskText(quint64 mask);
// Sets or clears one bit and leaves every other bit as it was.
quint64 roleMaskWith(quint64 mask, quint64 bit, bool on);

// A role colour text ("#RRGGBB") as opaque ARGB: the first "#" becomes "FF"
// and the rest is read as hexadecimal; absent, empty or unreadable gives
// 0xFFB5C2CC.
quint32 roleColorValue(const Json& color);
inline constexpr quint32 kRoleColorFallback = 0xFFB5C2CC;

struct RolePermissionRow {
  quint64 bit;
  QString label;
};
const QList<RolePermissionRow>& rolePermissionRows();
const QStringList& roleColorSwatches();
// The editor's starting values for a role (none: a new role).
struct RoleDraft {
  QString name;
  quint64 permissions = 1;
  QString color;
  bool hoist = false;
};
RoleDraft roleDraftFor(const std::optional<Json>& role);
// The body of a save.
Json roleSaveBody(const RoleDraft& draft);

// A member's display name: the "user" map's "display_name", else its
// "username".
QString memberDisplayName(const Json& member);
QString memberUserId(const Json& member);
// Whether the member map's "roles" list holds the role.
bool memberHasRole(const Json& member, const QString& roleId);
// The member map after a role was added or removed.
Json memberWithRole(Json member, const QString& roleId, bool on);
// The end of a one-hour timeout from `now`, in UTC with milliseconds and
// "Z": "2026-12-18T05:00:00.000Z".
QString memberTimeoutUntil(const QDateTime& now);

// The audit entry's subtitle: the actor's name, " · ", and "created_at" as
// a local date and time in `language` (as it came without a language or
// when it does not read as a time).
QString auditSubtitle(const Json& entry, const QString& language = {});

// The templates of a new server, in display order.
const QStringList& guildTemplates();

// A failure preview of the join page.
Json inviteFailurePreview(const QString& code, const QString& reason);
// The reason a refused preview request shows, or none when the refusal is a
// toast: 404 or an "invite_" code gives a reason ("not_found" reads as
// "invite_not_found").
std::optional<QString> invitePreviewFailureReason(const ApiError& error);

}  // namespace kivora
