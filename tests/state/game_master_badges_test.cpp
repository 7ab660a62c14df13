// Game-master marks: the rewritten user object for each kind of user, every
// holder of a user rewritten once per change (own account, recipients,
// members, relationships, authors and reply previews in the history, the
// context window and the thread), only the channels holding the user cached
// again, and the refresh after READY that a badge event overtakes.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace badge_tests {

// One row of the holder table: the user handed in, whether the mark is given or taken, and the
// badge list that must come out. The flag needs no column of its own, since it is expected to
// equal gm in each row.
struct HolderCase {
  const char* name;
  Json user;
  bool gm;
  Json badges;  // null: no list expected
};

class GameMasterBadgesHolders : public ::testing::TestWithParam<HolderCase> {};

// Flag and badge follow different rules here. flags.gm takes the given value for any kind of user,
// while the list gains "gm" only for a plain member: ["early"] becomes ["early","gm"].
TEST_P(GameMasterBadgesHolders, TheMarkGoesIntoTheFlagsAndTheBadgeOnlyWhereItBelongs) {
  const HolderCase& c = GetParam();
  // Copied before the call, because a change made through shared data would otherwise be compared
  // with itself.
  const Json before = c.user;
  const Json out = CommunityArea::_withGameMasterBadge(c.user, c.gm);
  EXPECT_EQ(c.user, before) << "the input is left as it is";
  EXPECT_EQ(field(field(out, "flags"), "gm"), c.gm);
  EXPECT_EQ(field(out, "badges"), c.badges);
  EXPECT_EQ(field(out, "id"), field(c.user, "id"));
}

// Owner, staff and bot rows expect the list to stay empty although the flag is set. A bot is
// recognised both by a top-level "bot" and by flags.bot, hence two rows. Revoking takes out
// duplicates as well: ["gm","early","gm"] leaves ["early"]. A missing list is not created, and a
// "badges" that is a plain string passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameMasterBadgesHolders,
    ::testing::Values(
        HolderCase{"member_granted", {{"id", "5"}, {"badges", {"early"}}}, true, Json{"early", "gm"}},
        HolderCase{"owner_granted",
                   {{"id", "5"}, {"flags", {{"owner", true}}}, {"badges", Json::array()}},
                   true,
                   Json::array()},
        HolderCase{"staff_granted",
                   {{"id", "5"}, {"flags", {{"staff", true}}}, {"badges", Json::array()}},
                   true,
                   Json::array()},
        HolderCase{"bot_granted", {{"id", "5"}, {"bot", true}, {"badges", Json::array()}}, true, Json::array()},
        HolderCase{"bot_flag_granted",
                   {{"id", "5"}, {"flags", {{"bot", true}}}, {"badges", Json::array()}},
                   true,
                   Json::array()},
        HolderCase{
            "revoked_removes_every_entry", {{"id", "5"}, {"badges", {"gm", "early", "gm"}}}, false, Json{"early"}},
        HolderCase{"without_a_list", {{"id", "5"}}, true, Json()},
        HolderCase{"badges_not_a_list", {{"id", "5"}, {"badges", "gm"}}, true, Json("gm")}),
    [](const auto& info) { return std::string(info.param.name); });

// The empty list matters: as the without_a_list row shows, a user with no list gets the flag but
// no badge, and gm() below would then fail for a correct rewrite.
Json author(const char* id) { return Json{{"id", id}, {"username", "u"}, {"badges", Json::array()}}; }

// User 5 sits in each kind of holder, and user 6 stands beside it as the one who must stay
// unmarked. Channel c3 holds user 6 alone, which makes it the channel that must not be touched.
struct Holders : MessagingScene {
  Holders() {
    community().setDms({Json{{"id", "d5"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "1"}}, author("5")})}}});
    community().setRelationships(
        {Json{{"type", "friend"}, {"user", author("5")}}, Json{{"type", "friend"}, {"user", author("6")}}});
    rest.on("GET", "/channels/c1/messages",
            Json::array({message("10", "c1", "5", "2024-01-01T00:00:00Z", {{"author", author("5")}}),
                         message("11", "c1", "6", "2024-01-01T00:01:00Z", {{"author", author("6")}})}));
    // User 5 appears here only inside the reply preview; the author is user 6. A rewrite that
    // looked at authors alone would miss this channel.
    rest.on("GET", "/channels/c2/messages",
            Json::array({message("20", "c2", "6", "2024-01-01T00:00:00Z",
                                 {{"author", author("6")}, {"reply_to", {{"id", "10"}, {"author", author("5")}}}})}));
    rest.on("GET", "/channels/c3/messages",
            Json::array({message("30", "c3", "6", "2024-01-01T00:00:00Z", {{"author", author("6")}})}));
    // Opened after the answers are registered, so that each history has something to load. The
    // tests later read c1 and c2 through messageCache().
    open("c3");
    open("c2");
    open("c1");
    rest.on("GET", "/guilds/g1/members", Json::array({{{"user", author("5")}, {"roles", Json::array()}}}));
    await(community().reloadMembers("g1"));
    // The thread root is built as a separate Message from the same id 10, so marking the copy in
    // the c1 history does not by itself mark this one.
    community().setActiveThread(std::make_shared<ThreadConversation>(
        Message(message("10", "c1", "5", "2024-01-01T00:00:00Z", {{"author", author("5")}}))));
    // Comes last, so that what the set-up caused is not counted against the test body.
    h.resetCounts();
  }
  // Asks for both halves of the mark. The list must be exactly ["gm"], so a badge entered twice
  // fails too.
  static bool gm(const Json& user) { return isTrue(field(user, "flags"), "gm") && field(user, "badges") == Json{"gm"}; }
  // The index is not checked, so the caller has to name a channel already opened and a position it
  // holds.
  Json heldMessage(const char* channel, int index) const { return msgs().messageCache().value(channel)[index].json(); }
};

TEST(GameMasterBadges, EveryHolderOfTheUserIsRewrittenAndOnlyItsChannelsCachedAgain) {
  Holders m;
  // Opening the channels may have left cached copies. With the three entries removed, finding one
  // later proves that the badge event wrote it.
  m.h.prefs().remove(QStringLiteral("messages.1.c1"));
  m.h.prefs().remove(QStringLiteral("messages.1.c2"));
  m.h.prefs().remove(QStringLiteral("messages.1.c3"));
  const qint64 c1 = m.msgs().messageRevision("c1");
  const qint64 c3 = m.msgs().messageRevision("c3");
  const qint64 dms = m.community().dmsRevision();
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  m.h.frame();
  // Recipient 0 is the own account "1"; user 5 is recipient 1.
  EXPECT_TRUE(Holders::gm(m.h.channelMap("d5")["recipients"][1]));
  EXPECT_TRUE(Holders::gm(m.community().members().front()["user"]));
  EXPECT_TRUE(Holders::gm(m.community().relationships()[0]["user"]));
  EXPECT_FALSE(isTrue(field(m.community().relationships()[1]["user"], "flags"), "gm"));
  EXPECT_TRUE(Holders::gm(m.heldMessage("c1", 0)["author"]));
  EXPECT_FALSE(isTrue(field(m.heldMessage("c1", 1)["author"], "flags"), "gm"));
  EXPECT_TRUE(Holders::gm(m.heldMessage("c2", 0)["reply_to"]["author"])) << "a reply preview quoting the user";
  EXPECT_FALSE(isTrue(field(m.heldMessage("c2", 0)["author"], "flags"), "gm"));
  EXPECT_TRUE(Holders::gm(m.community()._activeThread()->root.json()["author"]));
  EXPECT_GT(m.msgs().messageRevision("c1"), c1);
  // Equality, not merely "no mark": a rewrite of c3 that changed nothing would still raise the
  // revision and redraw the channel for no reason.
  EXPECT_EQ(m.msgs().messageRevision("c3"), c3);
  EXPECT_GT(m.community().dmsRevision(), dms);
  EXPECT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  EXPECT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c2")));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("messages.1.c3"))) << "a channel without the user is not written";
  // Finding the key is not enough. An entry written before the rewrite would also exist, but with
  // the old author in it.
  const Json cached = m.h.prefs().getJson(QStringLiteral("messages.1.c1"));
  EXPECT_TRUE(Holders::gm(cached[0]["author"]));
}

TEST(GameMasterBadges, TheSameMarkTwiceRewritesOnceAndTheOwnAccountFollows) {
  Holders m;
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  // Read after the first event, so that only the repeated one could move it.
  const qint64 after = m.msgs().messageRevision("c1");
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  EXPECT_EQ(m.msgs().messageRevision("c1"), after);
  // This user object is freshly made and has no flags, so a true answer can only come from the
  // remembered mark.
  EXPECT_TRUE(m.community().hasGameMasterBadge(User(author("5"))));
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "1"}, {"gm", true}});
  ASSERT_TRUE(m.s().session().user());
  EXPECT_TRUE(m.s().session().user()->gm());
  EXPECT_TRUE(waitUntil([&] { return m.rest.count("GET", "/users/@me") >= 1; }, 5000)) << "the profile is refreshed";
}

TEST(GameMasterBadges, AMessageContextWindowHoldsTheNewMarkToo) {
  Holders m;
  // The window shows a message of user 5 in c3, whose loaded history has none. A rise of c3's
  // revision can therefore come only from the window.
  m.msgs().showMessageContext(MessageContextWindow(
      QStringLiteral("c3"),
      Json{{"messages", Json::array({message("31", "c3", "5", "2024-01-01T00:00:00Z", {{"author", author("5")}})})}}));
  // Taken once the window is shown, so that showing it does not count as the change.
  const qint64 c3 = m.msgs().messageRevision("c3");
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  EXPECT_TRUE(Holders::gm(m.msgs().messageContext()->messages.front().json()["author"]));
  EXPECT_GT(m.msgs().messageRevision("c3"), c3);
}

TEST(GameMasterBadges, ReadyWithoutARememberedMarkSendsNothing) {
  Holders m;
  // No badge event was sent in this test, so there is no mark to look up, even though user 5
  // stands in several lists.
  const int before = m.rest.total();
  m.community().refreshGameMasterBadges();
  m.settle();
  EXPECT_EQ(m.rest.total(), before);
}

TEST(GameMasterBadges, ABadgeEventBeatsARunningLookup) {
  Holders m;
  // User 8 is in none of the scene's lists, which forces a request on refresh. This first event
  // makes the mark a remembered one; without it the refresh would ask for nothing.
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "8"}, {"gm", true}});
  m.rest.on("GET", "/users/8", Json{{"id", "8"}, {"flags", {{"gm", true}}}});
  m.rest.hold("GET", "/users/8");
  m.community().refreshGameMasterBadges();
  // The lookup has to be under way before the second event is sent, or the test would not show an
  // event overtaking it.
  ASSERT_TRUE(m.arrived("GET", "/users/8"));
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "8"}, {"gm", false}});
  m.rest.release("GET", "/users/8");
  m.settle();
  // The released answer still says gm true. Waiting until no request is held, then settling once
  // more, gives that answer time to be handled; checking earlier could pass merely because it had
  // not arrived.
  ASSERT_TRUE(waitUntil([&] { return m.rest.waiting("GET", "/users/8") == 0; }, 2000));
  m.settle();
  // Even the object asked about claims the flag, yet the remembered revocation wins.
  EXPECT_FALSE(m.community().hasGameMasterBadge(User(Json{{"id", "8"}, {"flags", {{"gm", true}}}})));
}

TEST(GameMasterBadges, AMarkInTheListsIsTakenWithoutARequest) {
  Holders m;
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  Json revoked = author("5");
  revoked["flags"] = {{"gm", false}};
  // The first copy with a mark decides: here the relationship's.
  m.community().setDms({});
  // The event had marked the recipient and the friend alike. With the direct messages emptied,
  // this unmarked friend comes first, ahead of the member list, where user 5 still carries the
  // mark.
  m.community().setRelationships({Json{{"type", "friend"}, {"user", revoked}}});
  const int before = m.rest.total();
  m.community().refreshGameMasterBadges();
  m.settle();
  EXPECT_EQ(m.rest.total(), before);
  EXPECT_FALSE(m.community().hasGameMasterBadge(User(author("5"))));
}

TEST(GameMasterBadges, SigningOutForgetsTheMarks) {
  Holders m;
  m.h.send("USER_BADGES_UPDATE", {{"user_id", "5"}, {"gm", true}});
  await(m.s().logout(false));
  // As above, the object has no flag of its own, so only a mark kept across the sign-out could
  // make this true.
  EXPECT_FALSE(m.community().hasGameMasterBadge(User(author("5"))));
}

}  // namespace badge_tests
}  // namespace kivora::test
