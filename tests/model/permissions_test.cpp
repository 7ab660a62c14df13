// Permission masks and guild entry: rows in tests/model/cases/permissions.
// Masks may be written as decimal numbers or as "0x..." texts.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "model/guild_entry.h"
#include "model/permissions.h"
#include "model/records/guild.h"
#include "model/records/user.h"

namespace kivora {
using test::CaseRow;

namespace {

// quint64 and std::uint64_t may be distinct types of equal width. The cast selects the JSON
// library's own unsigned number, so bit 63 is not taken for a sign.
Json maskJson(quint64 m) { return Json(static_cast<std::uint64_t>(m)); }

// Turns a mask text into a number: "0x40000000" loses its prefix and reads in base 16 as
// 1073741824, which is 1 << 30. Other values, such as true, null or "open", are compared as they
// stand.
Json expectedOf(const Json& e) {
  if (e.is_string() && string(e).startsWith(QLatin1String("0x"))) {
    return Json(static_cast<std::uint64_t>(string(e).mid(2).toULongLong(nullptr, 16)));
  }
  return e;
}

// A null "user" means that nobody is given, which the callers pass on as a null pointer. That
// differs from a user whose record is empty.
std::optional<User> userOf(const Json& row) {
  const Json& u = field(row, "user");
  if (u.is_null()) return std::nullopt;
  return User(object(u));
}

// Picks the function under test by the row's "fn" and wraps its result as JSON. Masks, booleans,
// entry names and channel ids can then share one table and one comparison.
Json runPermissionRow(const Json& row) {
  const QString fn = stringAt(row, "fn");
  const QStringList member = ids(field(row, "member"));
  if (fn == QLatin1String("combine")) return maskJson(Permissions::combine(field(row, "roles"), member));
  if (fn == QLatin1String("forChannel")) {
    return maskJson(Permissions::forChannel(field(row, "roles"), member, field(row, "overwrites")));
  }
  if (fn == QLatin1String("onboardingRoleAllowed")) return Permissions::onboardingRoleAllowed(field(row, "role"));
  if (fn == QLatin1String("accessible"))
    return Permissions::accessible(User(object(field(row, "user"))), field(row, "channel"));
  if (fn == QLatin1String("guildEntry")) {
    const auto user = userOf(row);
    // The switch has no default, so compilers can warn when an entry kind is added. A value
    // without a case runs on to the failure at the end.
    switch (guildEntry(field(row, "guild"), user ? &*user : nullptr)) {
      case GuildEntry::unavailable:
        return "unavailable";
      case GuildEntry::open:
        return "open";
      case GuildEntry::join:
        return "join";
    }
  }
  if (fn == QLatin1String("guildEntryChannel")) {
    const auto user = userOf(row);
    // A null here means no channel was remembered, and it is passed as an empty optional instead
    // of an empty id.
    const Json& remembered = field(row, "remembered");
    const auto c = guildEntryChannel(Guild(object(field(row, "guild"))), user ? &*user : nullptr,
                                     remembered.is_null() ? std::nullopt : std::optional(string(remembered)));
    // No channel to enter becomes a JSON null, so a row expects that outcome by writing null.
    return c ? Json(c->id().toStdString()) : Json();
  }
  // ADD_FAILURE does not leave the function. Without it, a misspelt "fn" in a row that expects
  // null would pass unnoticed.
  ADD_FAILURE() << "unknown fn " << fn.toStdString();
  return Json();
}

class PermissionCase : public testing::TestWithParam<CaseRow> {};

TEST_P(PermissionCase, DecidesAsTabled) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file is not a JSON list";
  // The [] lookup below is made on a const object, where a missing key is undefined behaviour, so
  // the key has to be proven present first.
  ASSERT_TRUE(row.contains("expect"));
  const Json got = runPermissionRow(row);
  EXPECT_EQ(got, expectedOf(row["expect"])) << "got " << dumpJson(got);
}

INSTANTIATE_TEST_SUITE_P(Permissions, PermissionCase,
                         testing::ValuesIn(kivora::test::loadCases("model", "permissions")), kivora::test::rowName);

// The bit values are the service's; a typo in one would grant or hide the
// wrong action everywhere.
TEST(PermissionBits, MasksAreTheUnionsOfTheirBits) {
  using P = Permissions;
  EXPECT_EQ(P::kOnboardingForbidden, P::kManageMessages | P::kVoiceModeration | P::kUnnamed400 | P::kKick | P::kBan |
                                         P::kManageChannels | P::kManageRoles | P::kServerSettings | P::kTimeout |
                                         P::kAdministrator);
  EXPECT_EQ(P::kGameMasterExtra, P::kView | P::kSend | P::kManageMessages | P::kJoinCall | P::kSpeak | P::kCamera |
                                     P::kVoiceModeration | P::kUnnamed400 | P::kKick | P::kBan | P::kTimeout);
  EXPECT_EQ(P::kOutsideGuild, P::kSend | P::kAttach | P::kReact | P::kJoinCall | P::kSpeak | P::kCamera);
  EXPECT_EQ(P::kAdministrator, quint64{1} << 30);
  // Compared position by position with editorBits, so moving an entry fails the test as much as
  // renaming or dropping one.
  const char* order[] = {
      "view",           "send",        "attach",         "reaction", "joinCall", "speak", "camera",  "manageMessages",
      "manageChannels", "manageRoles", "serverSettings", "invite",   "kick",     "ban",   "timeout", "admin"};
  ASSERT_EQ(P::editorBits().size(), std::size(order));
  // Collects the bits met so far. After bits 1 and 4, seen is 5, and a second 4 would give 5 & 4 =
  // 4 instead of 0.
  quint64 seen = 0;
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_STREQ(P::editorBits()[i].labelKey, order[i]);
    EXPECT_EQ(seen & P::editorBits()[i].bit, 0u) << "bit offered twice";
    seen |= P::editorBits()[i].bit;
  }
  // The permission editor must not offer these three, although the masks above use two of them.
  EXPECT_EQ(seen & (P::kMentionEveryone | P::kVoiceModeration | P::kUnnamed400), 0u);
}

}  // namespace

}  // namespace kivora
