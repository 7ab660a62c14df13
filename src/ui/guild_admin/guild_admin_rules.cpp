/*
 * Decides what the server settings show and send, as functions that take the state as facts or
 * Json and keep nothing between calls. The tab functions build on one another: guildSettingsTabs
 * filters the fixed order through guildTabShown, and guildSettingsSelection asks it about the
 * onboarding tab. For roles, roleDraftFor reads a record into a draft and roleSaveBody writes the
 * draft back, with the mask passing through text both ways. The member and audit functions read
 * nested records and fall back when a name or time is not usable.
 */
#include "ui/guild_admin/guild_admin_rules.h"

#include <QDateTime>
#include <QTimeZone>

#include "data/api_error.h"
#include "ui/chat/chat_dates.h"

namespace kivora {

namespace {

// Two empty ids do not match, so records without an id are not taken for the same server.
bool sameIdText(const Json& a, const Json& b) {
  const QString x = string(a);
  return !x.isEmpty() && x == string(b);
}

}  // namespace

const QStringList& guildSettingsTabOrder() {
  static const QStringList order = {
      QStringLiteral("overview"), QStringLiteral("onboarding"), QStringLiteral("roles"),
      QStringLiteral("channels"), QStringLiteral("members"),    QStringLiteral("invites"),
      QStringLiteral("emojis"),   QStringLiteral("automod"),    QStringLiteral("ageRating"),
      QStringLiteral("audit"),
  };
  return order;
}

bool guildAppearanceOnly(const GuildTabFacts& facts) { return facts.manageAppearance && !facts.serverSettings; }

bool guildTabShown(const QString& tab, const GuildTabFacts& facts) {
  if (tab == QLatin1String("overview")) return true;
  if (tab == QLatin1String("onboarding")) return facts.onboardingCached && facts.rolesAndSettings;
  if (tab == QLatin1String("invites")) return facts.serverSettings;
  // Unknown keys stop here; the tests above come first because those tabs have conditions of their
  // own. With manageAppearance as the only true fact, the list is "overview" alone.
  if (!guildSettingsTabOrder().contains(tab)) return false;
  return !guildAppearanceOnly(facts);
}

QStringList guildSettingsTabs(const GuildTabFacts& facts) {
  QStringList out;
  for (const QString& tab : guildSettingsTabOrder())
    if (guildTabShown(tab, facts)) out.append(tab);
  return out;
}

QString guildSettingsSelection(const QString& selected, const GuildTabFacts& facts) {
  if (selected == QLatin1String("invites") && !facts.serverSettings) return QStringLiteral("overview");
  if (selected == QLatin1String("onboarding") && !guildTabShown(selected, facts)) return QStringLiteral("overview");
  return selected;
}

bool guildOverviewEditorTab(const QString& tab) {
  return tab == QLatin1String("overview") || tab == QLatin1String("ageRating");
}

bool guildTabReloads(const QString& tab) {
  return tab == QLatin1String("members") || tab == QLatin1String("emojis") || tab == QLatin1String("invites");
}

std::optional<Json> inviteDialogChannel(const std::optional<Json>& given, const std::optional<Json>& openChannel,
                                        const std::optional<Json>& openGuild) {
  if (given) return given;
  if (!openGuild || !openGuild->is_object()) return std::nullopt;
  const Json& guildId = field(*openGuild, "id");
  if (openChannel && openChannel->is_object() && sameIdText(field(*openChannel, "guild_id"), guildId))
    return openChannel;
  for (const Json& c : objects(field(*openGuild, "channels"))) {
    const QString type = stringAt(c, "type");
    if (type.isEmpty() || type == QLatin1String("text")) return c;
  }
  return std::nullopt;
}

quint64 roleMaskFromText(const Json& permissions) {
  const QString text = permissions.is_string() ? string(permissions) : QString();
  bool ok = false;
  const quint64 mask = text.toULongLong(&ok, 10);
  // A text of "0" stays 0, an empty mask; the fallback of 1 is for text that is missing, not
  // decimal or beyond 64 bits.
  return ok ? mask : 1;
}

QString roleMaskText(quint64 mask) { return QString::number(mask); }

quint64 roleMaskWith(quint64 mask, quint64 bit, bool on) { return on ? (mask | bit) : (mask & ~bit); }

quint32 roleColorValue(const Json& color) {
  QString text = color.is_string() ? string(color) : QString();
  if (text.isEmpty()) return kRoleColorFallback;
  const qsizetype hash = text.indexOf(QLatin1Char('#'));
  // "#F2CF66" becomes "FFF2CF66", read as 0xFFF2CF66. A colour with eight digits after the "#"
  // grows to ten, exceeds 32 bits and ends at the fallback below.
  if (hash >= 0) text.replace(hash, 1, QStringLiteral("FF"));
  bool ok = false;
  const quint64 value = text.toULongLong(&ok, 16);
  if (!ok || value > 0xFFFFFFFFULL) return kRoleColorFallback;
  return static_cast<quint32>(value);
}

const QList<RolePermissionRow>& rolePermissionRows() {
  // The rows do not follow the bits' numeric order, so a row's position says nothing about its
  // bit. Some bits have no row, such as 0x10; changing a mask through roleMaskWith keeps them.
  static const QList<RolePermissionRow> rows = {
      {0x1, QStringLiteral("view")},
      {0x2, QStringLiteral("send")},
      {0x8, QStringLiteral("attach")},
      {0x20, QStringLiteral("reaction")},
      {0x40, QStringLiteral("joinCall")},
      {0x80, QStringLiteral("speak")},
      {0x100, QStringLiteral("camera")},
      {0x4, QStringLiteral("manageMessages")},
      {0x2000, QStringLiteral("manageChannels")},
      {0x4000, QStringLiteral("manageRoles")},
      {0x8000, QStringLiteral("serverSettings")},
      {0x10000, QStringLiteral("invite")},
      {0x800, QStringLiteral("kick")},
      {0x1000, QStringLiteral("ban")},
      {0x20000, QStringLiteral("timeout")},
      {0x40000000, QStringLiteral("admin")},
  };
  return rows;
}

const QStringList& roleColorSwatches() {
  static const QStringList swatches = {QStringLiteral("#F2CF66"), QStringLiteral("#78D9E8"), QStringLiteral("#91E3AC"),
                                       QStringLiteral("#FFADA5"), QStringLiteral("#B5C2CC")};
  return swatches;
}

RoleDraft roleDraftFor(const std::optional<Json>& role) {
  RoleDraft d;
  // Set before the role is looked at, so a new role and one without a colour both start at the
  // first swatch, not at kRoleColorFallback.
  d.color = roleColorSwatches().first();
  if (!role) return d;
  d.name = stringAt(*role, "name");
  d.permissions = roleMaskFromText(field(*role, "permissions"));
  const Json& color = field(*role, "color");
  if (color.is_string() && !string(color).isEmpty()) d.color = string(color);
  d.hoist = isTrue(*role, "hoist");
  return d;
}

// Permissions go out as decimal text, the form roleMaskFromText reads, so a readable mask survives
// a load and a save unchanged.
Json roleSaveBody(const RoleDraft& draft) {
  return Json{{"name", draft.name.toStdString()},
              {"color", draft.color.toStdString()},
              {"permissions", roleMaskText(draft.permissions).toStdString()},
              {"hoist", draft.hoist}};
}

QString memberDisplayName(const Json& member) {
  const Json user = object(field(member, "user"));
  const Json& display = field(user, "display_name");
  // Any string counts, even an empty one; "username" stands in only when "display_name" is not a
  // string.
  if (display.is_string()) return string(display);
  return stringAt(user, "username");
}

QString memberUserId(const Json& member) { return stringAt(object(field(member, "user")), "id"); }

bool memberHasRole(const Json& member, const QString& roleId) {
  const Json& roles = field(member, "roles");
  if (!roles.is_array()) return false;
  for (const Json& r : roles)
    if (string(r) == roleId) return true;
  return false;
}

Json memberWithRole(Json member, const QString& roleId, bool on) {
  if (!member.is_object()) member = Json::object();
  // Filled apart from the member's own list, which is being walked. The role is first left out and
  // then appended, so adding one already held makes no duplicate but moves it last: "a" added to
  // [a, b] gives [b, a].
  Json roles = Json::array();
  if (member.contains("roles") && member["roles"].is_array())
    for (const Json& r : member["roles"])
      if (string(r) != roleId) roles.push_back(r);
  if (on) roles.push_back(roleId.toStdString());
  member["roles"] = std::move(roles);
  return member;
}

QString memberTimeoutUntil(const QDateTime& now) {
  // The change to UTC must come before formatting, as the "Z" is only appended text: 14:30 at two
  // hours ahead of UTC gives 13:30.
  return now.addSecs(3600).toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QLatin1Char('Z');
}

QString auditSubtitle(const Json& entry, const QString& language) {
  const Json actor = object(field(entry, "actor"));
  const Json& display = field(actor, "display_name");
  const QString name = display.is_string() ? string(display) : stringAt(actor, "username");
  const QString at = stringAt(entry, "created_at");
  const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
  if (language.isEmpty() || !when.isValid()) return name + QStringLiteral(" · ") + at;
  const QDateTime local = when.toLocalTime();
  return name + QStringLiteral(" · ") + formatDateSkeleton(local, QStringLiteral("yMMMd"), language) +
         QLatin1Char(' ') + formatDateSkeleton(local, QStringLiteral("Hm"), language);
}

const QStringList& guildTemplates() {
  static const QStringList templates = {QStringLiteral("gaming"), QStringLiteral("friends"), QStringLiteral("study"),
                                        QStringLiteral("music"), QStringLiteral("blank")};
  return templates;
}

Json inviteFailurePreview(const QString& code, const QString& reason) {
  return Json{{"code", code.toStdString()}, {"valid", false}, {"reason", reason.toStdString()}};
}

std::optional<QString> invitePreviewFailureReason(const ApiError& error) {
  // The status is tested along with the code: "not_found" under a status other than 404 gives
  // none. A 404 with another code returns that code as it is, and an empty code is still a reason,
  // not none.
  if (error.status() != 404 && !error.code().startsWith(QLatin1String("invite_"))) return std::nullopt;
  if (error.code() == QLatin1String("not_found")) return QStringLiteral("invite_not_found");
  return error.code();
}

}  // namespace kivora
