// What the state says the user may do: the bit rules of the open guild and
// channel with the state's own rules on top (locked sessions, send codes,
// owners, game masters), the guild settings check and the readable channels.
#include <gtest/gtest.h>

#include "model/records/user.h"
#include "state/community/permission_rules.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace permission_tests {

// ---- the rules on their own -----------------------------------------------------

struct RuleCase {
  // Also becomes the suffix of the test name, which allows only letters, digits and underscores.
  const char* name;
  Json user;          // the signed-in user's record; null: signed out
  bool locked;        // restricted, sanctioned or guardian-locked
  Json guild;         // null: no guild open
  Json channel;       // null: no channel open
  QStringList roles;  // the user's own role ids
  bool sendCode;      // the open direct message carries a send code
  quint64 bits;
  bool expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Permissions are decimal strings. "3" gives everyone 0x1 and 0x2, "32768" is 0x8000 and
// "1073741824" is 0x40000000, the administrator bit. The owner is "9", so user "1" holds only what
// roles or flags bring. The @everyone role carries the guild's own id, "g", which the overwrites
// further down rely on.
const Json kGuild = {{"id", "g"},
                     {"owner_id", "9"},
                     {"roles", Json::array({everyoneRole("g", "3"),
                                            {{"id", "mod"}, {"name", "Mod"}, {"permissions", "32768"}},
                                            {{"id", "adm"}, {"name", "Adm"}, {"permissions", "1073741824"}}})}};
// Has no overwrites, so the rule table tests the roles alone; overwrites have a test of their own.
const Json kChannel = {{"id", "c"}, {"guild_id", "g"}};
const Json kMe = {{"id", "1"}, {"age_group", "adult"}};
const Json kGm = {{"id", "1"}, {"age_group", "adult"}, {"flags", {{"gm", true}}}};
// This flag belongs to the user's record and is separate from a guild's "owner_id". It counts
// inside a guild and brings nothing outside one.
const Json kOwnerFlag = {{"id", "1"}, {"age_group", "adult"}, {"flags", {{"owner", true}}}};

class PermissionRuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PermissionRuleTable, Decide) {
  const RuleCase& c = GetParam();
  // Held in a local variable because the scene stores only a pointer to it; the user must live
  // until can() has returned.
  const std::optional<User> user = c.user.is_null() ? std::nullopt : std::optional<User>(User(c.user));
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.locked = c.locked;
  // The table writes a missing guild or channel as a JSON null, but the rules expect a null
  // pointer, so the two have to be translated here.
  scene.guild = c.guild.is_null() ? nullptr : &c.guild;
  scene.channel = c.channel.is_null() ? nullptr : &c.channel;
  scene.ownRoleIds = &c.roles;
  scene.sendCode = c.sendCode;
  EXPECT_EQ(PermissionRules::can(scene, c.bits), c.expected);
}

// The rows fix which rule wins. A lock beats everything, even the owner. A send code then removes
// 0x2 and 0x8, also from the owner and the administrator, but leaves 0x20. After that the owner
// and the administrator hold every bit, and others need all the bits asked for: 0x2 | 0x8 fails
// when the @everyone role gives only 3. A game master's additional bits, such as 0x800, count only
// inside a guild.
INSTANTIATE_TEST_SUITE_P(
    StatePermissions, PermissionRuleTable,
    ::testing::Values(
        RuleCase{"outside_a_guild_send_is_held", kMe, false, nullptr, nullptr, {}, false, 0x2, true},
        RuleCase{"outside_a_guild_view_is_not", kMe, false, nullptr, nullptr, {}, false, 0x1, false},
        RuleCase{"outside_a_guild_the_mask_is_490", kMe, false, nullptr, nullptr, {}, false, 490, true},
        RuleCase{
            "outside_a_guild_the_owner_flag_does_not_help", kOwnerFlag, false, nullptr, nullptr, {}, false, 0x4, false},
        RuleCase{"send_code_blocks_send", kMe, false, nullptr, nullptr, {}, true, 0x2, false},
        RuleCase{"send_code_blocks_attach", kMe, false, nullptr, nullptr, {}, true, 0x8, false},
        RuleCase{"send_code_blocks_both", kMe, false, nullptr, nullptr, {}, true, 0xA, false},
        RuleCase{"send_code_leaves_react", kMe, false, nullptr, nullptr, {}, true, 0x20, true},
        RuleCase{"send_code_beats_the_owner", {{"id", "9"}}, false, kGuild, kChannel, {}, true, 0x2, false},
        RuleCase{"send_code_beats_administrator", kMe, false, kGuild, kChannel, {"adm"}, true, 0x2, false},
        RuleCase{"everyone_role_alone", kMe, false, kGuild, kChannel, {}, false, 0x3, true},
        RuleCase{"everyone_lacks_manage_messages", kMe, false, kGuild, kChannel, {}, false, 0x4, false},
        RuleCase{"guild_owner_holds_everything", {{"id", "9"}}, false, kGuild, kChannel, {}, false, 0x2000, true},
        RuleCase{
            "owner_flag_holds_everything_in_a_guild", kOwnerFlag, false, kGuild, kChannel, {}, false, 0x4000, true},
        RuleCase{"administrator_grants_any_mask", kMe, false, kGuild, kChannel, {"adm"}, false, 0x7FFFFFFF, true},
        RuleCase{"game_master_kicks", kGm, false, kGuild, kChannel, {}, false, 0x800, true},
        RuleCase{"game_master_bans", kGm, false, kGuild, kChannel, {}, false, 0x1000, true},
        RuleCase{"game_master_moderates_voice", kGm, false, kGuild, kChannel, {}, false, 0x200, true},
        RuleCase{"game_master_cannot_manage_channels", kGm, false, kGuild, kChannel, {}, false, 0x2000, false},
        RuleCase{"game_master_extra_only_inside_a_guild", kGm, false, nullptr, nullptr, {}, false, 0x800, false},
        RuleCase{"several_bits_need_all", kMe, false, kGuild, kChannel, {}, false, 0x2 | 0x8, false},
        RuleCase{"role_bit_through_roles", kMe, false, kGuild, kChannel, {"mod"}, false, 0x8000, true},
        RuleCase{"locked_holds_nothing_outside", kMe, true, nullptr, nullptr, {}, false, 0x2, false},
        RuleCase{"locked_owner_holds_nothing", {{"id", "9"}}, true, kGuild, kChannel, {}, false, 0x1, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(StatePermissions, OverwritesApplyUnlessTheUserIsAdministrator) {
  const User me(kMe);
  // Works on the 0x2 bit. The base of 3 loses 2 through the @everyone deny and becomes 1, which
  // refuses sending. With the "mod" role the allow of 2 is applied after that deny and sets the
  // bit again.
  const Json closed = {{"id", "c"},
                       {"overwrites", Json::array({{{"role_id", "g"}, {"allow", "0"}, {"deny", "2"}},
                                                   {{"role_id", "mod"}, {"allow", "2"}, {"deny", "0"}}})}};
  const QStringList none;
  const QStringList mod{"mod"};
  const QStringList adm{"adm"};
  // One scene serves all three checks, and only the pointer to the role list changes. The lists
  // are therefore named variables that outlive it.
  PermissionRules::Scene scene;
  scene.user = &me;
  scene.guild = &kGuild;
  scene.channel = &closed;
  scene.ownRoleIds = &none;
  EXPECT_FALSE(PermissionRules::can(scene, 0x2)) << "the @everyone overwrite denies sending";
  scene.ownRoleIds = &mod;
  EXPECT_TRUE(PermissionRules::can(scene, 0x2)) << "the role's allow beats the deny";
  scene.ownRoleIds = &adm;
  // The deny is still in the channel, and "adm" has no allow there to lift it. The result is true
  // because an administrator skips the overwrites.
  EXPECT_TRUE(PermissionRules::can(scene, 0x2));
}

// ---- through the state -------------------------------------------------------------

struct SessionKind {
  const char* name;
  // Turns a working session into a locked one. It runs after the scene has shown that the user
  // could send and read.
  std::function<void(MessagingScene&)> become;
};

void PrintTo(const SessionKind& c, std::ostream* os) { *os << c.name; }

class LockedSessions : public ::testing::TestWithParam<SessionKind> {};

TEST_P(LockedSessions, HoldNoPermissionAndReadNoChannel) {
  MessagingScene m;
  m.open("c1");
  // Shows that the permission and the channel are there to begin with, so the refusals below come
  // from the lock and not from missing data.
  ASSERT_TRUE(m.community().can(0x2));
  ASSERT_TRUE(m.msgs()._readableChannel("c1"));
  // Fetched before the session changes, so the later check does not depend on what the change does
  // to the list of guilds.
  const Guild g1 = m.guild("g1");
  GetParam().become(m);
  // Covers both ways of holding a bit: 0x1 is granted by a guild, while 0x2, 0x20 and the whole
  // 490 would be held even without one. A locked session must not fall back to either.
  for (quint64 bits : {quint64{0x1}, quint64{0x2}, quint64{0x20}, quint64{490}})
    EXPECT_FALSE(m.community().can(bits)) << bits;
  EXPECT_FALSE(m.community().canEditGuild(g1));
  EXPECT_FALSE(m.msgs()._readableChannel("c1"));
  // Direct messages are closed as well; the lock is not tied to the open guild.
  EXPECT_FALSE(m.msgs()._readableChannel("d1"));
}

INSTANTIATE_TEST_SUITE_P(
    StatePermissions, LockedSessions,
    ::testing::Values(SessionKind{"restricted",
                                  [](MessagingScene& m) {
                                    // The lock comes from the session's scope, the last argument.
                                    // The user record itself holds nothing that restricts it.
                                    m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}},
                                                      QStringLiteral("family-a"), "standing_only");
                                  }},
                      SessionKind{"guardian_locked",
                                  [](MessagingScene& m) {
                                    // Here the scope is left at its default and the lock follows
                                    // from the user record: a teen whose guardian link is still
                                    // required.
                                    m.h.signInLocally(
                                        QStringLiteral("1"),
                                        Json{{"username", "me"}, {"age_group", "teen"}, {"guardian_link", "required"}},
                                        QStringLiteral("family-a"));
                                  }},
                      SessionKind{"sanctioned", [](MessagingScene& m) { m.h.suspend(); }}),
    [](const ::testing::TestParamInfo<SessionKind>& info) { return std::string(info.param.name); });

TEST(StatePermissions, WithoutAGuildSendIsHeldAndViewIsNot) {
  MessagingScene m;
  m.open("d1");
  EXPECT_TRUE(m.community().can(0x2));
  EXPECT_FALSE(m.community().can(0x1));
  // 490 is 0x1EA, that is 0x2 + 0x8 + 0x20 + 0x40 + 0x80 + 0x100. Neither 0x1 nor 0x4 is part of
  // it, which is why viewing is refused above although sending is held.
  EXPECT_EQ(m.community().permissionMask(), 490u);
}

TEST(StatePermissions, ADirectMessageWithASendCodeRefusesSendAndAttachOnly) {
  MessagingScene m;
  // The list is set before the conversation is opened, so the send code is already there when "d1"
  // becomes current.
  m.community().setDms({Json{{"id", "d1"},
                             {"type", "dm"},
                             {"can_send", false},
                             {"dm_send_code", "dm_blocked"},
                             {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}})}}});
  m.open("d1");
  ASSERT_EQ(m.community().dmSendCode(), std::optional<QString>(QStringLiteral("dm_blocked")));
  EXPECT_FALSE(m.community().can(0x2));
  EXPECT_FALSE(m.community().can(0x8));
  // 0xA is both refused bits in one question, while 0x20 below is part of the 490 and untouched by
  // the code.
  EXPECT_FALSE(m.community().can(0xA));
  EXPECT_TRUE(m.community().can(0x20));
}

TEST(StatePermissions, OwnRolesComeFromTheMemberListAndFollowItsRevision) {
  MessagingScene m;
  // Works on a copy of the guild's JSON. The "mod" role carries the bit 0x4, and the changed guild
  // counts only once setGuilds has been given the new list, which names "g2" again to keep it.
  Json g1 = m.guild("g1").json();
  g1["roles"].push_back({{"id", "mod"}, {"name", "Mod"}, {"permissions", "4"}});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  m.open("c1");
  EXPECT_FALSE(m.community().can(0x4)) << "no member record yet: @everyone alone";
  // Only the record whose user id is "1" counts; the role of user "2" must not be mixed in. The
  // same question was answered with false just before, so an answer kept from the older revision
  // would fail here.
  m.community().setMembers({Json{{"user", {{"id", "1"}}}, {"roles", Json::array({"mod"})}},
                            Json{{"user", {{"id", "2"}}}, {"roles", Json::array({"other"})}}});
  EXPECT_TRUE(m.community().can(0x4)) << "a new members revision is read again";
  // A role field of the wrong type counts as no roles at all. The bit goes away again, and nothing
  // is thrown.
  m.community().setMembers({Json{{"user", {{"id", "1"}}}, {"roles", "not a list"}}});
  EXPECT_FALSE(m.community().can(0x4));
}

TEST(StatePermissions, GuildSettingsNeedTheBitInTheOpenGuildOnly) {
  MessagingScene m;
  Json g2 = m.guild("g2").json();
  // 32768 is 0x8000, the bit that opens the guild settings. It is given to a role in "g2" only.
  g2["roles"].push_back({{"id", "mod"}, {"name", "Mod"}, {"permissions", "32768"}});
  Json g1 = m.guild("g1").json();
  m.community().setGuilds({Guild(g1), Guild(g2)});
  const Json moderator = Json::array({Json{{"user", {{"id", "1"}}}, {"roles", Json::array({"mod"})}}});
  // Prepared before "c3" is opened, since the members of "g2" have to come from this reply. They
  // make user "1" a "mod" there.
  m.rest.on("GET", "/guilds/g2/members", moderator);
  m.open("c1");
  // The user's roles are known for the open guild only, so a role in "g2" cannot count while "g1"
  // is open.
  EXPECT_FALSE(m.community().canEditGuild(m.guild("g2"))) << "another guild than the open one";
  m.open("c3");
  EXPECT_TRUE(m.community().canEditGuild(m.guild("g2"))) << "once it is open, the roles count";
  // From here on "g2" is the open guild while "g1" is asked about. The appearance flag and the
  // ownership are read from the guild's own record, so they count without the guild being open.
  Json appearance = g1;
  appearance["can_manage_appearance"] = true;
  EXPECT_TRUE(m.community().canEditGuild(Guild(appearance)));
  Json owned = g1;
  owned["owner_id"] = "1";
  EXPECT_TRUE(m.community().canEditGuild(Guild(owned)));
}

struct ReadableCase {
  const char* name;
  Json user;  // laid over the adult record of "1"
  const char* channel;
  bool readable;
};

void PrintTo(const ReadableCase& c, std::ostream* os) { *os << c.name; }

class ReadableChannels : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableChannels, FoundAndAccessible) {
  const ReadableCase& c = GetParam();
  MessagingScene m;
  // The sign-in comes first so that seed() fills the scene for the user under test and not for the
  // one the scene started with.
  m.h.signInLocally(QStringLiteral("1"), c.user, QStringLiteral("family-a"));
  m.seed();
  const std::optional<Channel> found = m.msgs()._readableChannel(QString::fromLatin1(c.channel));
  EXPECT_EQ(found.has_value(), c.readable);
  // The expectation above does not end the test when it fails, so an empty result must not be
  // dereferenced here.
  if (found) {
    EXPECT_EQ(found->id(), QString::fromLatin1(c.channel));
  }
}

// The age-restricted channel "a1" needs two things together: the adult age group and the
// "verified_adult" flag. An adult without the flag is refused, and so is a teen who has it. A
// channel id that is not known gives an empty result and no error.
INSTANTIATE_TEST_SUITE_P(
    StatePermissions, ReadableChannels,
    ::testing::Values(
        ReadableCase{"guild_channel", Json::object(), "c1", true},
        ReadableCase{"direct_message", Json::object(), "d2", true},
        ReadableCase{"unknown", Json::object(), "nope", false},
        ReadableCase{"age_restricted_unverified_adult", Json::object(), "a1", false},
        ReadableCase{"age_restricted_verified_adult", {{"flags", {{"verified_adult", true}}}}, "a1", true},
        ReadableCase{
            "age_restricted_teen", {{"age_group", "teen"}, {"flags", {{"verified_adult", true}}}}, "a1", false}),
    [](const ::testing::TestParamInfo<ReadableCase>& info) { return std::string(info.param.name); });

}  // namespace permission_tests
}  // namespace kivora::test
