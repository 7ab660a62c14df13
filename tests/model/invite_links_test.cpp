// The invite a message carries, the link of an invite, the text key of an
// unusable one and when a card must look its code up. Rows in
// tests/model/cases/message_invite and invite_url.
#include <gtest/gtest.h>

#include "model/links/invite_links.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

const QString kHost = QStringLiteral("kivora.app");

}  // namespace

class InviteCardMessageInvite : public testing::TestWithParam<CaseRow> {};

TEST_P(InviteCardMessageInvite, FindsTheInvite) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const std::optional<Json> got = messageInvite(field(row, "message"), kHost);
  // A null expectation means that no invite may be found in the message.
  if (field(row, "expect").is_null()) {
    // The streamed text is evaluated only when the expectation fails, which is when got holds a
    // value, so an empty optional is not dereferenced.
    EXPECT_FALSE(got.has_value()) << dumpJson(*got);
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, field(row, "expect"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InviteCardMessageInvite, testing::ValuesIn(test::loadCases("model", "message_invite")),
                         test::rowName);

class InviteCardInviteUrl : public testing::TestWithParam<CaseRow> {};

TEST_P(InviteCardInviteUrl, Link) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  EXPECT_EQ(inviteUrl(field(row, "invite"), kHost), stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, InviteCardInviteUrl, testing::ValuesIn(test::loadCases("model", "invite_url")),
                         test::rowName);

// Codes are matched with their exact case, so "Invite_Expired" falls to the general invalidInvite,
// as an empty code does. Two different codes share inviteNotFound.
TEST(InviteCardRules, FailureKeys) {
  EXPECT_EQ(inviteFailureKey(QStringLiteral("invite_expired")), u"inviteExpired");
  EXPECT_EQ(inviteFailureKey(QStringLiteral("invite_revoked")), u"inviteRevoked");
  EXPECT_EQ(inviteFailureKey(QStringLiteral("invite_maxed")), u"inviteMaxed");
  EXPECT_EQ(inviteFailureKey(QStringLiteral("not_found")), u"inviteNotFound");
  EXPECT_EQ(inviteFailureKey(QStringLiteral("invite_not_found")), u"inviteNotFound");
  EXPECT_EQ(inviteFailureKey(QString()), u"invalidInvite");
  EXPECT_EQ(inviteFailureKey(QStringLiteral("Invite_Expired")), u"invalidInvite");
}

TEST(InviteCardRules, LookupOnlyWhenSomethingIsMissing) {
  // Without a code there is nothing to look up, however incomplete the rest is.
  EXPECT_FALSE(inviteNeedsLookup(parseJson(R"({"guild": {"banner_url": null}, "online_count": 2})")))
      << "no code";
  // An empty banner_url counts as known. What matters is that the guild has the field, together
  // with its online count.
  EXPECT_FALSE(inviteNeedsLookup(parseJson(R"({"code": "a", "guild": {"banner_url": "", "online_count": 1}})")));
  // An invalid invite with a reason is settled. If the reason is absent or null, as in the next
  // two cases, a lookup has to find it.
  EXPECT_FALSE(inviteNeedsLookup(parseJson(R"({"code": "a", "valid": false, "reason": "invite_revoked"})")));
  EXPECT_TRUE(inviteNeedsLookup(parseJson(R"({"code": "a", "valid": false})")));
  EXPECT_TRUE(inviteNeedsLookup(parseJson(R"({"code": "a", "valid": false, "reason": null})")));
  EXPECT_TRUE(inviteNeedsLookup(parseJson(R"({"code": "a", "guild": {"online_count": 1}})")));
  // A complete guild does not make up for the missing reason of an invalid invite.
  EXPECT_TRUE(inviteNeedsLookup(parseJson(R"({"code": "a", "valid": false, "guild": {"banner_url": "", "online_count": 1}})")));
}

TEST(InviteCardRules, CountsPreferTheServerObject) {
  // The translator returns the key itself, so the expected text shows the keys in place of real
  // words.
  const auto t = [](const QString& key) { return key; };
  // The guild's member count of 5 wins over the outer 2. The guild has no online count, so that
  // one falls back to the outer 1.
  EXPECT_EQ(inviteCounts(parseJson(R"({"online_count": 1, "member_count": 2, "guild": {"member_count": 5}})"), t),
            u"● 1 online · 5 members");
  // Unknown counts are left out rather than shown as zero, so an empty guild gives an empty text.
  EXPECT_EQ(inviteCounts(parseJson(R"({"guild": {}})"), t), QString());
}

TEST(InviteCardRules, ExpiryNeverWithoutAParseableMoment) {
  const auto t = [](const QString& key) { return key; };
  // Null, an empty text and a text that is no date are treated alike.
  EXPECT_EQ(inviteExpiry(Json(), QStringLiteral("en"), t), u"never");
  EXPECT_EQ(inviteExpiry(Json(""), QStringLiteral("en"), t), u"never");
  EXPECT_EQ(inviteExpiry(Json("tomorrow"), QStringLiteral("en"), t), u"never");
  // Only the difference from "never" is checked, which leaves the exact wording of the formatted
  // date open.
  EXPECT_NE(inviteExpiry(Json("2030-01-02T03:04:05Z"), QStringLiteral("en"), t), u"never");
}

}  // namespace kivora
