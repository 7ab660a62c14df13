// Polls and onboarding: where a poll may be made, a service without polls,
// votes on a closed poll, updates merged into every held copy, and the
// questionnaire loaded once per guild with its refusals and retries.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"

namespace kivora::test {
namespace poll_tests {

// Exercises the community area's polls and onboarding against scripted REST answers. Polls are
// tested from the offer, which depends on channel type and attention, through creation and its
// refusals, to votes whose answers must reach each held copy of the message. Onboarding is tested
// as a cache per server: a stored answer, even "none", stops further requests, while a server
// error stores nothing and so allows another try. Answers are registered before the channel is
// opened or the call made, since either may fetch at once, and a later registration for the same
// route replaces the earlier one.
Json pollMessage(const char* id, const char* channel) {
  return message(id, channel, "2", "2024-01-01T00:00:00Z",
                 {{"type", "poll"}, {"poll", {{"question", "Q"}, {"closed", false}, {"options", Json::array()}}}});
}

struct AvailableCase {
  const char* name;
  const char* type;
  // Decides where the channel is filed: in g1's channel list when true, otherwise among the direct
  // messages with two recipients.
  bool guildChannel;
  bool attention;
  bool available;
};

class PollsAndOnboardingAvailable : public ::testing::TestWithParam<AvailableCase> {};

TEST_P(PollsAndOnboardingAvailable, PollsAreOfferedByChannelTypeAndAttention) {
  const AvailableCase& c = GetParam();
  MessagingScene m;
  Json channel = {{"id", "x1"}, {"type", c.type}, {"name", "x"}};
  if (c.guildChannel) {
    channel["guild_id"] = "g1";
    Json g1 = m.guild("g1").json();
    // Appended to a copy of g1's JSON, so the channel exists for the scene only after setGuilds,
    // which must come before x1 is opened.
    g1["channels"].push_back(channel);
    m.community().setGuilds({Guild(g1), m.guild("g2")});
  } else {
    channel["recipients"] = Json::array({{{"id", "1"}}, {{"id", "2"}, {"username", "b"}, {"avatar_url", ""}}});
    m.community().setDms({channel});
  }
  m.rest.on("GET", "/channels/x1/attention", Json{{"pending_count", 0}});
  // Overrides the answer registered just above, so this row sees a service without attention for
  // the channel.
  if (!c.attention) m.rest.fail("GET", "/channels/x1/attention", 404, "not_found");
  m.open("x1");
  // Awaited explicitly so that the attention answer is known before the offer is read; for a
  // direct message the offer depends on it.
  await(m.community().loadChatAttention("x1"));
  EXPECT_EQ(m.community().chatAttentionAvailable(), c.attention);
  EXPECT_EQ(m.community().pollsAvailable(), c.available);
}

// Only a direct message needs attention to offer polls: "dm" turns from false to true with it,
// while text and group channels offer them without. A forum offers none even when attention is
// available.
INSTANTIATE_TEST_SUITE_P(Cases, PollsAndOnboardingAvailable,
                         ::testing::Values(AvailableCase{"text_without_attention", "text", true, false, true},
                                           AvailableCase{"dm_without_attention", "dm", false, false, false},
                                           AvailableCase{"dm_with_attention", "dm", false, true, true},
                                           AvailableCase{"group_without_attention", "group_dm", false, false, true},
                                           AvailableCase{"forum", "forum", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The refusal text a failed creation shows, or "" when it did not fail
// with one.
QString refusalOf(MessagingScene& m, Json poll) {
  // Catches only the error that carries a text to show; an ApiError of another type passes
  // through, which is what tells a shown refusal from an error left to the caller.
  try {
    await(m.community().createPoll(std::move(poll)));
  } catch (const ApiErrorDisplay& e) {
    return e.message();
  }
  return QString();
}

TEST(PollsAndOnboarding, AServiceWithoutPollsSwitchesThemOffWithAShownRefusalAndAServerErrorReachesTheCaller) {
  MessagingScene m;
  m.open("c1");
  // A 500 is taken as a passing failure: it is thrown to the caller and polls stay on. The 405
  // registered below says the route doesn't exist, and that switches them off.
  m.rest.fail("POST", "/channels/c1/polls", 500, "down");
  EXPECT_THROW(await(m.community().createPoll(Json{{"question", "Q"}})), ApiError);
  EXPECT_TRUE(m.community().pollsAvailable());
  m.rest.fail("POST", "/channels/c1/polls", 405, "method_not_allowed");
  // The form that asked stays open with the reason, rather than closing as
  // if the poll had been made.
  EXPECT_EQ(refusalOf(m, Json{{"question", "Q"}}), m.s().t(QStringLiteral("pollsUnavailable")));
  EXPECT_FALSE(m.community().pollsAvailable());
  EXPECT_TRUE(m.community().pollsUnavailable());
  // Counted after the refusal, so the next attempt must be turned down locally, with the same text
  // and no further request.
  const int sent = m.rest.count("POST", "/channels/c1/polls");
  EXPECT_EQ(refusalOf(m, Json{{"question", "Q"}}), m.s().t(QStringLiteral("pollsUnavailable")));
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/polls"), sent) << "until the account signs out";
}

struct UnofferedCase {
  const char* name;
  int status;
  const char* code;
};

class PollsUnoffered : public ::testing::TestWithParam<UnofferedCase> {};

// Each row gets a fresh scene, so 404, 405 and 501 must each switch polls off by themselves and
// not through an earlier refusal.
TEST_P(PollsUnoffered, AServiceAnswerWithoutPollsIsAShownRefusal) {
  MessagingScene m;
  m.open("c1");
  m.rest.fail("POST", "/channels/c1/polls", GetParam().status, GetParam().code);
  EXPECT_EQ(refusalOf(m, Json{{"question", "Q"}}), m.s().t(QStringLiteral("pollsUnavailable")));
  EXPECT_TRUE(m.community().pollsUnavailable());
}

INSTANTIATE_TEST_SUITE_P(Cases, PollsUnoffered,
                         ::testing::Values(UnofferedCase{"not_found", 404, "not_found"},
                                           UnofferedCase{"method_not_allowed", 405, "method_not_allowed"},
                                           UnofferedCase{"not_implemented", 501, "not_implemented"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PollsAndOnboarding, NoChannelOrNoSendPermissionRefusesAPollWithoutAsking) {
  // No channel is opened in this scene, so there is nowhere to post the poll and the refusal has
  // to come before a request.
  MessagingScene none;
  EXPECT_EQ(refusalOf(none, Json{{"question", "Q"}}), none.s().t(QStringLiteral("pollsUnavailable")));
  EXPECT_EQ(none.rest.count("POST", "/channels/c1/polls"), 0);

  MessagingScene m;
  // Members of the first guild may read but not send.
  Json g1 = m.guild("g1").json();
  // Replaces g1's roles with an everyone role that may read only.
  g1["roles"] = Json::array({everyoneRole("g1", "1")});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  m.open("c1");
  // Guards the setup: if sending were still allowed, the refusal checked next would prove nothing
  // about permissions. Its text differs from that for missing polls.
  ASSERT_FALSE(m.community().can(Permissions::kSend));
  EXPECT_EQ(refusalOf(m, Json{{"question", "Q"}}), m.s().t(QStringLiteral("noPermission")));
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/polls"), 0);
}

TEST(PollsAndOnboarding, ACreatedPollIsFiledInTheHistory) {
  MessagingScene m;
  m.open("c1");
  m.rest.on("POST", "/channels/c1/polls", pollMessage("40", "c1"));
  await(m.community().createPoll(Json{{"question", "Q"}}));
  // The message in the POST's answer is filed as the newest of the history, without a reload.
  EXPECT_EQ(m.held("c1").constLast(), "40");
  EXPECT_EQ(m.rest.lastBody("POST", "/channels/c1/polls"), (Json{{"question", "Q"}}));
}

// A scene that holds poll 40 of c1 in three places: the channel history, a message context window
// and the root of the active thread. An update that reaches only one of them would leave the
// others showing old counts. The history's answer is registered before the channel opens, because
// opening loads it.
struct Copies : MessagingScene {
  Copies() {
    rest.on("GET", "/channels/c1/messages", Json::array({pollMessage("40", "c1")}));
    open("c1");
    msgs().showMessageContext(
        MessageContextWindow(QStringLiteral("c1"), Json{{"messages", Json::array({pollMessage("40", "c1")})}}));
    community().setActiveThread(std::make_shared<ThreadConversation>(Message(pollMessage("40", "c1"))));
  }
  QList<Message> copies() const { return community()._communityMessages("c1", "40"); }
};

TEST(PollsAndOnboarding, AClosedPollIsMarkedClosedInEveryCopyAndTheVoteStillFails) {
  Copies m;
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_EQ(m.copies().size(), 3);
  m.rest.fail("PUT", "/channels/c1/polls/40/votes", 409, "poll_closed");
  // The 409 does two things: its code marks each copy closed, and the error still goes to the
  // caller, so the failed vote isn't mistaken for a counted one.
  EXPECT_THROW(await(m.community().changePoll(Message(pollMessage("40", "c1")), QList<int>{1})), ApiError);
  for (const Message& copy : m.copies()) EXPECT_EQ(copy.json()["poll"]["closed"], true);
  EXPECT_EQ(m.rest.lastBody("PUT", "/channels/c1/polls/40/votes"), (Json{{"options", {1}}}));
}

TEST(PollsAndOnboarding, AVoteMergesTheAnswerIntoEveryCopyAndReloadsTheAttention) {
  Copies m;
  // The answer holds only the changed fields, so it has to be merged into the held poll; replacing
  // it would lose the question.
  m.rest.on("PUT", "/channels/c1/polls/40/votes", Json{{"poll", {{"total_voters", 3}, {"me", {0}}}}});
  await(m.community().changePoll(Message(pollMessage("40", "c1")), QList<int>{0}));
  for (const Message& copy : m.copies()) {
    EXPECT_EQ(copy.json()["poll"]["total_voters"], 3);
    EXPECT_EQ(copy.json()["poll"]["question"], "Q") << "held fields stay";
  }
  EXPECT_EQ(m.rest.count("GET", "/channels/c1/attention"), 1);
  // Passing no options ends the poll through its own route. This answer is the bare poll, while
  // the vote's was wrapped in "poll"; both shapes must be understood.
  m.rest.on("POST", "/channels/c1/polls/40/end", Json{{"closed", true}});
  await(m.community().changePoll(Message(pollMessage("40", "c1")), std::nullopt));
  EXPECT_EQ(m.copies().front().json()["poll"]["closed"], true);
}

TEST(PollsAndOnboarding, AVoteTellsTheChannelsMessagesTheyChanged) {
  Copies m;
  const qint64 before = m.msgs().messageRevision("c1");
  // Applied directly, without a request, so a rise in the revision comes from the update alone. Id
  // 41 below is held nowhere and must leave the revision as it was, sparing the history a needless
  // redraw.
  m.community().applyPoll("c1", "40", Json{{"total_voters", 1}, {"me", {0}}});
  EXPECT_GT(m.msgs().messageRevision("c1"), before) << "the history shows the new counts";
  const qint64 after = m.msgs().messageRevision("c1");
  m.community().applyPoll("c1", "41", Json{{"total_voters", 1}});
  EXPECT_EQ(m.msgs().messageRevision("c1"), after) << "a message nobody holds changes nothing";
}

TEST(PollsAndOnboarding, AnEmptyUpdateChangesAndWritesNothing) {
  Copies m;
  const qint64 revision = m.msgs().messageRevision("c1");
  // Removes the stored history that opening the channel may have written, so that the key can only
  // be back if the empty update caused a write.
  m.h.prefs().remove(QStringLiteral("messages.1.c1"));
  m.community().applyPoll("c1", "40", Json::object());
  EXPECT_EQ(m.msgs().messageRevision("c1"), revision);
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
}

// ---- onboarding -----------------------------------------------------------------------

TEST(PollsAndOnboarding, OnboardingLoadsOncePerGuildAndA404IsKeptAsNone) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g2/onboarding", Json{{"enabled", true}, {"questions", Json::array()}});
  // Holding the first answer lets the second load begin while the first is still under way; the
  // single request counted below shows that it didn't ask again.
  m.rest.hold("GET", "/guilds/g2/onboarding");
  MessagingScene::start(m.community().loadOnboarding("g2"));
  ASSERT_TRUE(m.arrived("GET", "/guilds/g2/onboarding"));
  MessagingScene::start(m.community().loadOnboarding("g2"));
  m.rest.release("GET", "/guilds/g2/onboarding");
  ASSERT_TRUE(waitUntil([&] { return m.community().onboarding().contains("g2"); }, 5000));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g2/onboarding"), 1);
  EXPECT_TRUE(m.community().onboarding().value("g2").has_value());

  m.rest.fail("GET", "/guilds/g1/onboarding", 404, "not_found");
  await(m.community().loadOnboarding("g1"));
  // A 404 is stored as a present key with an empty value. That differs from a missing key, which
  // means not loaded, and it is why the next load sends nothing.
  ASSERT_TRUE(m.community().onboarding().contains("g1"));
  EXPECT_FALSE(m.community().onboarding().value("g1").has_value());
  await(m.community().loadOnboarding("g1"));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g1/onboarding"), 1);
}

struct OnboardingCase {
  const char* name;
  int status;
  Json answer;
  // Whether the server gets an entry at all; the field after it says whether that entry holds a
  // questionnaire.
  bool stored;
  bool record;
};

class PollsAndOnboardingAnswers : public ::testing::TestWithParam<OnboardingCase> {};

TEST_P(PollsAndOnboardingAnswers, WhatALoadStores) {
  const OnboardingCase& c = GetParam();
  MessagingScene m;
  if (c.status == 200) {
    m.rest.on("GET", "/guilds/g1/onboarding", c.answer);
  } else {
    m.rest.fail("GET", "/guilds/g1/onboarding", c.status, "x");
  }
  await(m.community().loadOnboarding("g1"));
  EXPECT_EQ(m.community().onboarding().contains("g1"), c.stored);
  // A missing key also yields an empty optional here, so only together with the check above does
  // this tell "stored as none" from "nothing stored".
  EXPECT_EQ(m.community().onboarding().value("g1").has_value(), c.record);
  // The loading mark must be cleared after failures too, or the server could not be loaded again.
  EXPECT_FALSE(m.community().onboardingLoading().contains("g1"));
}

// An answer without "enabled" counts as no questionnaire, while an explicit false keeps the
// record. 403 and 501 are stored as none, like a 404; a 500 leaves no entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, PollsAndOnboardingAnswers,
    ::testing::Values(
        OnboardingCase{"enabled_missing", 200, {{"questions", Json::array()}}, true, false},
        OnboardingCase{"disabled_with_questions", 200, {{"enabled", false}, {"questions", Json::array()}}, true, true},
        OnboardingCase{"forbidden", 403, Json(), true, false},
        OnboardingCase{"not_implemented", 501, Json(), true, false},
        OnboardingCase{"server_error_stores_nothing", 500, Json(), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PollsAndOnboarding, AFailedLoadIsTriedAgainAndSubmittedAnswersReloadTheQuestionsAndTheMembers) {
  MessagingScene m;
  m.rest.fail("GET", "/guilds/g2/onboarding", 500, "down");
  await(m.community().loadOnboarding("g2"));
  m.rest.on("GET", "/guilds/g2/onboarding", Json{{"enabled", true}, {"questions", Json::array()}});
  // Asks again because the failed load left no entry behind.
  await(m.community().loadOnboarding("g2"));
  EXPECT_TRUE(m.community().onboarding().value("g2").has_value());
  m.open("c3");
  // Taken after c3 of g2 is open, so members fetched by opening it aren't counted as the reload.
  const int members = m.rest.count("GET", "/guilds/g2/members");
  await(m.community().submitOnboarding("g2", Json{{"q1", {"o1"}}}));
  EXPECT_EQ(m.rest.lastBody("PUT", "/guilds/g2/onboarding/answers"), (Json{{"answers", {{"q1", {"o1"}}}}}));
  // Three in all: the failed load, the retry and the reload after the answers were sent. The
  // stored questionnaire must not stop that last one, as it would an ordinary load.
  EXPECT_EQ(m.rest.count("GET", "/guilds/g2/onboarding"), 3);
  EXPECT_EQ(m.rest.count("GET", "/guilds/g2/members"), members + 1) << "answers may give roles";
}

}  // namespace poll_tests
}  // namespace kivora::test
