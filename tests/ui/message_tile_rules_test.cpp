// The message tile's own rules: the readable role colour of an author
// (WCAG luminance and contrast), mentions of the viewer, streamer hiding,
// what a reaction chip asks for, and the reply preview's line.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/chat/author_colour.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/tile_rules.h"
#include "ui/design/colour_helpers.h"

namespace kivora::test {
namespace {

QColor colourOf(const Json& v) { return QColor(string(v)); }

// Takes one colour pair per row of the loaded `role_contrast` cases, so a new pair needs a new row
// and no new code.
class MessageTileContrast : public testing::TestWithParam<CaseRow> {};

TEST_P(MessageTileContrast, FollowsTheWcagFormula) {
  const Json& row = GetParam().row;
  // A row that carries an `unreadable` key fails here, before its colours and numbers are looked
  // up.
  ASSERT_FALSE(row.contains("unreadable"));
  EXPECT_NEAR(contrastRatio(colourOf(row["a"]), colourOf(row["b"])), row["ratio"].get<double>(), 0.002);
  // The WCAG ratio divides the lighter luminance by the darker one, so swapping the two colours
  // must give the same number.
  EXPECT_NEAR(contrastRatio(colourOf(row["b"]), colourOf(row["a"])), row["ratio"].get<double>(), 0.002) << "symmetric";
}

class MessageTileAuthorColours : public testing::TestWithParam<CaseRow> {};

TEST_P(MessageTileAuthorColours, PickTheHighestRoleAndKeepItReadable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  // Another member comes first and holds both roles, so a lookup that took the first entry without
  // comparing ids would give `u1` that member's colour.
  std::vector<Json> members = {Json{{"user", {{"id", "other"}}}, {"roles", Json::array({"r1", "r2"})}}};
  // A null `memberRoles` leaves `u1` out of the list altogether, which is a different case from a
  // member with an empty role list.
  if (!row["memberRoles"].is_null()) members.push_back(Json{{"user", {{"id", "u1"}}}, {"roles", row["memberRoles"]}});
  const Json guild = {{"roles", row["roles"]}};
  const QColor text = colourOf(row["text"]);
  const QColor background = colourOf(row["background"]);
  const QColor got = authorRoleColor(members, guild, QStringLiteral("u1"), text, background);
  EXPECT_EQ(got.name(), string(row["expected"]));
  if (row.contains("rounds")) {
    // The same colour comes out of exactly that many quarter steps.
    QColor c = *highestRoleColour(members, guild, QStringLiteral("u1"));
    // A row with `rounds` must give `u1` a role colour, because the optional is dereferenced above
    // without a test.
    const int rounds = row["rounds"].get<int>();
    // Each call gets a limit of 1 and starts from the previous result, so the calls together must
    // land where the single `authorRoleColor` call did. Mind the argument order: background comes
    // before text here and after it there.
    for (int i = 0; i < rounds; ++i) c = readableColour(c, background, text, 1);
    EXPECT_EQ(c.name(), got.name());
    EXPECT_LE(rounds, kMessageTileMetrics.roleColourRounds);
  }
}

INSTANTIATE_TEST_SUITE_P(MessageTile, MessageTileContrast, testing::ValuesIn(loadCases("ui", "role_contrast")),
                         rowName);
INSTANTIATE_TEST_SUITE_P(MessageTile, MessageTileAuthorColours, testing::ValuesIn(loadCases("ui", "role_colours")),
                         rowName);

TEST(MessageTileRules, AMentionCountsInTheListOrInTheText) {
  EXPECT_TRUE(mentionsViewer(Message(Json{{"mentions", {"u1"}}, {"content", "hi"}}), QStringLiteral("u1")));
  EXPECT_TRUE(mentionsViewer(Message(Json{{"content", "hey <@u1> look"}}), QStringLiteral("u1")));
  // `u12` starts with `u1`, so the match must run up to the closing bracket.
  EXPECT_FALSE(mentionsViewer(Message(Json{{"content", "hey <@u12> look"}}), QStringLiteral("u1")));
  EXPECT_FALSE(mentionsViewer(Message(Json{{"mentions", "u1"}, {"content", "<@u>"}}), QStringLiteral("u1")))
      << "a mentions value that is no list counts for nothing";
  // With an empty id the marker would shrink to `<@>`, which is just what this text holds; the
  // signed-out case must still answer false.
  EXPECT_FALSE(mentionsViewer(Message(Json{{"content", "<@>"}}), QString())) << "signed out: nobody is mentioned";
}

TEST(MessageTileRules, StreamerModeHidesDirectMessagesOnlyWhereAsked) {
  const Message dm(Json{{"channel_id", "d1"}});
  const Message guild(Json{{"channel_id", "g1"}});
  const QSet<QString> dms = {QStringLiteral("d1")};
  // Hiding needs both flags and a channel from `dms`; the three checks below each take away one of
  // these.
  EXPECT_TRUE(messageContentHidden(dm, true, true, dms));
  EXPECT_FALSE(messageContentHidden(dm, false, true, dms)) << "the history shows its own conversation";
  EXPECT_FALSE(messageContentHidden(dm, true, false, dms));
  EXPECT_FALSE(messageContentHidden(guild, true, true, dms));
}

TEST(MessageTileRules, OwnReactionChipTakesTheReactionBack) {
  EXPECT_EQ(reactionChipAction(Json{{"emoji", "x"}, {"me", true}}), QStringLiteral("removeReaction"));
  EXPECT_EQ(reactionChipAction(Json{{"emoji", "x"}, {"me", false}}), QStringLiteral("reaction"));
  EXPECT_EQ(reactionChipAction(Json{{"emoji", "x"}, {"me", "true"}}), QStringLiteral("reaction"))
      << "only the boolean true is the viewer's";
  // Two spaces part the emoji from its count. The expected text goes through `fromUtf8` because
  // the emoji is not ASCII.
  EXPECT_EQ(reactionChipText(Json{{"emoji", "🔥"}, {"count", 3}}), QString::fromUtf8("🔥  3"));
}

// A server's emoji is named on its chip, not spelled out as its code.
TEST(MessageTileRules, ReactionChipNamesAServersEmoji) {
  EXPECT_EQ(reactionChipText(Json{{"emoji", "<:kivora:600000000000000001>"}, {"count", 1}}),
            QStringLiteral(":kivora:  1"));
  // The letter before the first colon is dropped along with the id, so `<a:party:42>` reads the
  // same way as a code without it.
  EXPECT_EQ(reactionChipText(Json{{"emoji", "<a:party:42>"}, {"count", 2}}), QStringLiteral(":party:  2"));
  EXPECT_EQ(reactionChipText(Json{{"emoji", "<:broken>"}, {"count", 1}}), QStringLiteral("<:broken>  1"))
      << "anything else is shown as it came";
  // The code has to be the whole string: one with text before it stays spelled out.
  EXPECT_EQ(reactionChipText(Json{{"emoji", "x <:a:1>"}, {"count", 1}}), QStringLiteral("x <:a:1>  1"));
}

TEST(MessageTileRules, ReplyPreviewNamesTheAuthorThenThePreview) {
  EXPECT_EQ(
      replyPreviewText(Json{{"author", {{"username", "bia"}, {"display_name", "Bia"}}}, {"content_preview", "ok"}}),
      QStringLiteral("Bia  ok"));
  // Without a `display_name` the username stands in, and a missing preview leaves the two
  // separating spaces at the end.
  EXPECT_EQ(replyPreviewText(Json{{"author", {{"username", "bia"}}}}), QStringLiteral("bia  "));
}

}  // namespace
}  // namespace kivora::test
