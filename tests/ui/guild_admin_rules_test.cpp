// The pure rules of the server settings: the tab chips and the selection's
// fallback, the invite panel's channel, the role editor's colours, masks,
// permission rows and starting values, the member actions' timeout text
// and role toggles, and the join page's failure previews.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "model/async/clock.h"
#include "support/cases/case_table.h"
#include "ui/guild_admin/audit_action_text.h"
#include "ui/guild_admin/guild_admin_rules.h"

namespace kivora::test {
namespace {

// Reads a JSON string as a QString. get() throws on a null or a number, so a malformed case value
// ends the test instead of comparing as empty text, and callers with a nullable field must check
// is_null() first.
QString q(const Json& v) { return QString::fromStdString(v.get<std::string>()); }

class GuildSettingsTabsTable : public testing::TestWithParam<CaseRow> {};

TEST_P(GuildSettingsTabsTable, ChipsInOrderAndTheSelectionFallback) {
  const Json& c = GetParam().row;
  // c is const, so operator[] on a missing key is undefined and does not insert a null. A row with
  // this marker has to stop here, before the lookups below.
  ASSERT_FALSE(c.contains("unreadable"));
  GuildTabFacts f;
  f.manageAppearance = c["facts"]["manageAppearance"].get<bool>();
  f.serverSettings = c["facts"]["serverSettings"].get<bool>();
  f.rolesAndSettings = c["facts"]["rolesAndSettings"].get<bool>();
  f.onboardingCached = c["facts"]["onboardingCached"].get<bool>();
  EXPECT_EQ(guildSettingsTabs(f), textList(c["tabs"]));
  // The remembered tab is resolved against the same facts as the chips, so each row also states
  // where the selection lands when its tab is not offered.
  EXPECT_EQ(guildSettingsSelection(q(c["selected"]), f), q(c["selection"]));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuildSettingsTabsTable, testing::ValuesIn(loadCases("ui", "guild_tabs")), rowName);

TEST(GuildSettingsTabs, OnlyTheMemberEmojiAndInviteListsReload) {
  QStringList reloading;
  // Walks the complete tab order instead of asking about three tabs, so any further tab that
  // starts to reload fails the test. The expected list is therefore in tab order too.
  for (const QString& tab : guildSettingsTabOrder())
    if (guildTabReloads(tab)) reloading << tab;
  EXPECT_EQ(reloading, (QStringList{QStringLiteral("members"), QStringLiteral("invites"), QStringLiteral("emojis")}));
  EXPECT_TRUE(guildOverviewEditorTab(QStringLiteral("overview")));
  EXPECT_TRUE(guildOverviewEditorTab(QStringLiteral("ageRating")));
  EXPECT_FALSE(guildOverviewEditorTab(QStringLiteral("audit")));
}

class InviteDialogChannelTable : public testing::TestWithParam<CaseRow> {};

TEST_P(InviteDialogChannelTable, PicksTheChannelOfThePanel) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // Keeps an absent key apart from a present null: the first gives nullopt, the second an optional
  // that holds a JSON null.
  auto optional = [&c](const char* key) -> std::optional<Json> {
    if (!c.contains(key)) return std::nullopt;
    return c[key];
  };
  const std::optional<Json> chosen = inviteDialogChannel(optional("given"), optional("open"), optional("guild"));
  if (c["expected"].is_null()) {
    // The streamed message is evaluated only when the expectation fails, which is when chosen has
    // a value, so the dereference cannot hit an empty optional.
    EXPECT_FALSE(chosen.has_value()) << dumpJson(*chosen);
  } else {
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(stringAt(*chosen, "id"), q(c["expected"]));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InviteDialogChannelTable, testing::ValuesIn(loadCases("ui", "guild_invite_channel")),
                         rowName);

class RoleEditorValues : public testing::TestWithParam<CaseRow> {};

TEST_P(RoleEditorValues, ColoursAndMasksReadAsTheServiceWroteThem) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // Colour and mask are checked independently, so a row may carry either or both. Without an input
  // key the function gets a JSON null, which covers roles whose record lacks the field.
  if (c.contains("argb")) {
    const Json color = c.contains("color") ? c["color"] : Json();
    EXPECT_EQ(QString::number(roleColorValue(color), 16).toUpper(), q(c["argb"]));
  }
  if (c.contains("mask")) {
    const Json permissions = c.contains("permissions") ? c["permissions"] : Json();
    // The expected mask is decimal text, compared as text, so a 64-bit value does not depend on
    // how JSON numbers are read.
    EXPECT_EQ(QString::number(roleMaskFromText(permissions)), q(c["mask"]));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoleEditorValues, testing::ValuesIn(loadCases("ui", "guild_role_values")), rowName);

TEST(RoleEditor, PermissionRowsInDisplayOrderWithoutMentionAndVoiceModeration) {
  QList<quint64> bits;
  QStringList labels;
  for (const RolePermissionRow& row : rolePermissionRows()) {
    bits << row.bit;
    labels << row.label;
  }
  // Display order is not numeric order: 0x4 follows 0x100, and 0x800 follows 0x10000. Sorting the
  // rows by bit would break this list.
  EXPECT_EQ(bits, (QList<quint64>{0x1, 0x2, 0x8, 0x20, 0x40, 0x80, 0x100, 0x4, 0x2000, 0x4000, 0x8000, 0x10000, 0x800,
                                  0x1000, 0x20000, 0x40000000}));
  EXPECT_EQ(labels.first(), QStringLiteral("view"));
  EXPECT_EQ(labels.last(), QStringLiteral("admin"));
  EXPECT_FALSE(bits.contains(0x10));
  EXPECT_FALSE(bits.contains(0x200));
}

TEST(RoleEditor, RowsChangeOnlyTheirOwnBits) {
  // Mention everyone and voice moderation have no row: they stay as they were.
  quint64 mask = 0x10 | 0x200 | 0x1;
  mask = roleMaskWith(mask, 0x40000000, true);
  mask = roleMaskWith(mask, 0x1, false);
  // Worked through: 0x211 gains 0x40000000 and loses 0x1, leaving 0x40000210. In decimal that is
  // 1073741824 + 528 = 1073742352, the text expected below.
  EXPECT_EQ(mask, quint64(0x10 | 0x200 | 0x40000000));
  EXPECT_EQ(roleMaskText(mask), QStringLiteral("1073742352"));
}

TEST(RoleEditor, ANewRoleStartsWithViewTheFirstSwatchAndNoHoist) {
  const RoleDraft d = roleDraftFor(std::nullopt);
  EXPECT_EQ(d.name, QString());
  // The value 1 is bit 0x1, the row labelled "view" in the permission list.
  EXPECT_EQ(d.permissions, 1u);
  EXPECT_EQ(d.color, QStringLiteral("#F2CF66"));
  EXPECT_FALSE(d.hoist);
}

TEST(RoleEditor, AnEditedRoleKeepsItsColourAndSendsItsHoistBack) {
  RoleDraft d = roleDraftFor(Json{{"id", "r1"}, {"name", "Crew"}, {"color", "#123456"}, {"permissions", "528"}, {"hoist", true}});
  EXPECT_EQ(d.color, QStringLiteral("#123456"));
  // 528 is 0x10 + 0x200, the two bits without a row. Adding 0x2 gives 530, so an edit sends them
  // back untouched. The body below leaves out the id and carries the mask as text.
  d.permissions = roleMaskWith(d.permissions, 0x2, true);
  const Json body = roleSaveBody(d);
  EXPECT_EQ(body, (Json{{"name", "Crew"}, {"color", "#123456"}, {"permissions", "530"}, {"hoist", true}}));
}

TEST(MemberActions, TimeoutEndsAnHourLaterInUtcWithMilliseconds) {
  FakeClock clock(1'766'030'400'250);  // 2025-12-18T04:00:00.250Z
  EXPECT_EQ(memberTimeoutUntil(clock.now()), QStringLiteral("2025-12-18T05:00:00.250Z"));
  // 250 ms + 59,750 ms is exactly one minute, so the end moves to 05:01:00. The zero milliseconds
  // must still be written as three digits.
  clock.advance(59'750);
  EXPECT_EQ(memberTimeoutUntil(clock.now()), QStringLiteral("2025-12-18T05:01:00.000Z"));
}

TEST(MemberActions, RoleTogglesFollowTheMemberMap) {
  Json member = {{"user", {{"id", "u1"}, {"username", "ana"}}}};
  EXPECT_FALSE(memberHasRole(member, QStringLiteral("r1"))) << "no roles counts as none";
  // memberWithRole returns the changed member, and its result has to be assigned. Here it also has
  // to create the roles list, which this member lacks.
  member = memberWithRole(member, QStringLiteral("r1"), true);
  EXPECT_TRUE(memberHasRole(member, QStringLiteral("r1")));
  member = memberWithRole(member, QStringLiteral("r1"), false);
  EXPECT_FALSE(memberHasRole(member, QStringLiteral("r1")));
  EXPECT_EQ(memberDisplayName(member), QStringLiteral("ana"));
  // A user field of the wrong type gives an empty name and does not throw.
  EXPECT_EQ(memberDisplayName(Json{{"user", "not a map"}}), QString());
}

TEST(AuditLog, SubtitleNamesTheActorAndTheTimeAsItCame) {
  EXPECT_EQ(auditSubtitle(Json{{"actor", {{"username", "ana"}}}, {"created_at", "yesterday-ish"}}),
            QStringLiteral("ana · yesterday-ish"));
  // display_name wins over username. With no created_at the separator stays, so the subtitle ends
  // in a blank.
  EXPECT_EQ(auditSubtitle(Json{{"actor", {{"display_name", "Ana"}, {"username", "ana"}}}}), QStringLiteral("Ana · "));
  EXPECT_EQ(auditActionKey(QStringLiteral("member_kick")), QStringLiteral("auditMemberKick"));
  EXPECT_EQ(auditActionKey(QStringLiteral("something_new")), QStringLiteral("auditActionOther"));
}

TEST(AuditLog, WithALanguageTheTimeReadsAsALocalDate) {
  const Json entry{{"actor", {{"display_name", "Ana"}}}, {"created_at", "2026-12-10T10:00:00.000Z"}};
  const QString shown = auditSubtitle(entry, QStringLiteral("en"));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Ana · "))) << shown.toStdString();
  // The T would come from the ISO form, so its absence shows the time was reformatted. The day is
  // a Thursday, so a format with an English weekday would fail here too.
  EXPECT_FALSE(shown.contains(QLatin1Char('T'))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("2026"))) << shown.toStdString();
  // Text that does not parse as a time is shown as it came, even when a language is given.
  EXPECT_EQ(auditSubtitle(Json{{"actor", {{"username", "ana"}}}, {"created_at", "soon"}}, QStringLiteral("en")),
            QStringLiteral("ana · soon"));
}

TEST(InvitePreview, RefusalsBecomeCardsOrToasts) {
  EXPECT_EQ(invitePreviewFailureReason(ApiError(QStringLiteral("not_found"), QString(), 404)),
            QStringLiteral("invite_not_found"));
  EXPECT_EQ(invitePreviewFailureReason(ApiError(QStringLiteral("invite_expired"), QString(), 410)),
            QStringLiteral("invite_expired"));
  EXPECT_EQ(invitePreviewFailureReason(ApiError(QStringLiteral("invite_revoked"), QString(), 400)),
            QStringLiteral("invite_revoked"));
  // No reason means no card for the join page: being rate limited says nothing about the invite
  // itself.
  EXPECT_FALSE(invitePreviewFailureReason(ApiError(QStringLiteral("rate_limited"), QString(), 429)).has_value());
  EXPECT_EQ(inviteFailureKey(QStringLiteral("invite_maxed")), QStringLiteral("inviteMaxed"));
  // A reason without a text of its own falls back to the general invalid-invite key.
  EXPECT_EQ(inviteFailureKey(QStringLiteral("http_error")), QStringLiteral("invalidInvite"));
  // An empty code still yields a complete preview, marked invalid and carrying the reason.
  EXPECT_EQ(inviteFailurePreview(QString(), QStringLiteral("invite_not_found")),
            (Json{{"code", ""}, {"valid", false}, {"reason", "invite_not_found"}}));
}

}  // namespace
}  // namespace kivora::test
