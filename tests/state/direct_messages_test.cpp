// Direct messages and relationships: which conversations are kept, the
// recipients completed from their profiles with one request each, the
// conversations of accounts that are gone, and the send state of the open
// conversation re-read with only the newest lookup applying.
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"

namespace kivora::test {
namespace dm_tests {

// Keeps the order of the list, so comparing the result checks order as well as membership.
QStringList ids(const QList<Channel>& channels) {
  QStringList out;
  for (const Channel& c : channels) out << c.id();
  return out;
}

// `kept` says whether the conversation survives setDms; `name` becomes the suffix of the generated
// test's name.
struct KeepCase {
  const char* name;
  Json channel;
  bool kept;
};

class DirectMessagesKeep : public ::testing::TestWithParam<KeepCase> {};

TEST_P(DirectMessagesKeep, AOneToOneConversationWithNobodyElseIsDropped) {
  MessagingScene m;
  m.community().setDms({GetParam().channel});
  EXPECT_EQ(m.community().dms().size(), GetParam().kept ? 1 : 0);
  if (GetParam().kept) {
    EXPECT_EQ(m.community().dms().front().viewerId(), "1") << "stamped with the viewer";
  }
}

// The viewer is user "1". A "dm" goes when its recipients list holds nobody besides the viewer,
// and the ids "0" and "" do not count as people. A missing or malformed list proves nothing about
// who is there, so that conversation stays, and a group stays even when the viewer is alone in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectMessagesKeep,
    ::testing::Values(
        KeepCase{"only_the_viewer", {{"id", "x"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "1"}}})}}, false},
        KeepCase{"nobody_real",
                 {{"id", "x"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "0"}}, {{"id", ""}}})}},
                 false},
        KeepCase{"no_recipients_list", {{"id", "x"}, {"type", "dm"}}, true},
        KeepCase{"recipients_not_a_list", {{"id", "x"}, {"type", "dm"}, {"recipients", "2"}}, true},
        KeepCase{"someone_else",
                 {{"id", "x"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}})}},
                 true},
        KeepCase{"a_group_with_only_the_viewer",
                 {{"id", "x"}, {"type", "group_dm"}, {"recipients", Json::array({{{"id", "1"}}})}},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// The viewer goes in first, so the other person sits at recipients[1], the index the tests below
// read.
Json dmWith(const char* id, Json recipient) {
  return Json{{"id", id}, {"type", "dm"}, {"recipients", Json::array({{{"id", "1"}}, std::move(recipient)})}};
}

// The picture key is present but null. Its presence is what counts: asking again for a person
// without a picture would repeat the request for nothing.
TEST(DirectMessages, ARecipientWithANameAndAPictureKeyIsNotAskedFor) {
  MessagingScene m;
  m.community().setDms({dmWith("d7", {{"id", "7"}, {"username", "ana"}, {"avatar_url", nullptr}})});
  await(m.community().hydrateDmRecipients());
  EXPECT_EQ(m.rest.count("GET", "/users/7"), 0);
}

TEST(DirectMessages, TwoCompletionsAtOnceSendOneRequestAndTheAnswerReachesEveryCopy) {
  MessagingScene m;
  m.rest.on("GET", "/users/7",
            Json{{"id", "7"}, {"username", "ana"}, {"display_name", "Ana"}, {"avatar_url", "https://a/7.png"}});
  // Holding the answer keeps the first completion unfinished, so the second one is sure to overlap
  // it.
  m.rest.hold("GET", "/users/7");
  m.community().setDms({dmWith("d7", {{"id", "7"}, {"nick", "kept"}}), dmWith("d8", {{"id", "7"}})});
  MessagingScene::start(m.community().hydrateDmRecipients());
  ASSERT_TRUE(m.arrived("GET", "/users/7"));
  MessagingScene::start(m.community().hydrateDmRecipients());
  // Gives the second completion time to send a request of its own before the waiting ones are
  // counted.
  m.settle();
  EXPECT_EQ(m.rest.waiting("GET", "/users/7"), 1);
  m.rest.release("GET", "/users/7");
  // d8 is the copy to wait for, as it shows that the one answer is written to the other
  // conversation with user 7 too.
  ASSERT_TRUE(
      waitUntil([&] { return stringAt(m.h.channelMap("d8")["recipients"][1], "display_name") == "Ana"; }, 5000));
  m.settle();
  EXPECT_EQ(m.rest.count("GET", "/users/7"), 1);
  const Json first = m.h.channelMap("d7")["recipients"][1];
  EXPECT_EQ(first["display_name"], "Ana");
  EXPECT_EQ(first["nick"], "kept") << "fields the profile does not send stay";
}

// A 404 means the account no longer exists, so d7 and d8 both go. The recipient of d9 is already
// complete and a different user, so d9 has to survive.
TEST(DirectMessages, AGoneAccountTakesEveryConversationWithItAndTheOpenOneLeadsHome) {
  MessagingScene m;
  m.rest.fail("GET", "/users/7", 404, "not_found");
  m.community().setDms({dmWith("d7", {{"id", "7"}}), dmWith("d8", {{"id", "7"}}),
                        dmWith("d9", {{"id", "9"}, {"username", "b"}, {"avatar_url", ""}})});
  // d7 is opened first so that its removal also has to clear the open channel and move to the home
  // page.
  m.open("d7");
  await(m.community().hydrateDmRecipients());
  m.settle();
  EXPECT_EQ(ids(m.community().dms()), QStringList({"d9"}));
  EXPECT_TRUE(m.nav().channelId().isEmpty());
  EXPECT_EQ(m.nav().page(), "home");
}

// A 500 says nothing about whether the account exists. Dropping the conversation here would lose
// it over a passing server error.
TEST(DirectMessages, OtherFailuresLeaveTheConversation) {
  MessagingScene m;
  m.rest.fail("GET", "/users/7", 500, "down");
  m.community().setDms({dmWith("d7", {{"id", "7"}})});
  await(m.community().hydrateDmRecipients());
  EXPECT_EQ(ids(m.community().dms()), QStringList({"d7"}));
}

TEST(DirectMessages, TheSendStateOfAGuildChannelIsNeverAsked) {
  MessagingScene m;
  m.open("c1");
  // Opening the channel may send requests of its own, so the count is compared with this one and
  // not with zero.
  const int before = m.rest.count("GET", "/channels/c1");
  await(m.msgs().refreshDmSendState());
  EXPECT_EQ(m.rest.count("GET", "/channels/c1"), before);
}

TEST(DirectMessages, OnlyTheNewestSendStateLookupApplies) {
  MessagingScene m;
  m.open("d1");
  m.rest.on("GET", "/channels/d1", Json{{"id", "d1"}, {"can_send", false}, {"dm_send_code", "dm_blocked"}});
  m.rest.hold("GET", "/channels/d1");
  MessagingScene::start(m.msgs().refreshDmSendState());
  ASSERT_TRUE(m.arrived("GET", "/channels/d1"));
  m.rest.release("GET", "/channels/d1");
  // The older lookup was answered with a block and this newer one allows sending. Whichever answer
  // is handled last, the newer one has to stand.
  m.rest.on("GET", "/channels/d1", Json{{"id", "d1"}, {"can_send", true}});
  await(m.msgs().refreshDmSendState());
  m.settle();
  EXPECT_EQ(m.h.channelMap("d1")["can_send"], true);
  // The newer answer has no dm_send_code, so null here shows that the older "dm_blocked" did not
  // stay behind.
  EXPECT_TRUE(m.h.channelMap("d1")["dm_send_code"].is_null());

  // The text "no" is not a boolean. Had it been read as false, the check below would find can_send
  // turned off.
  m.rest.on("GET", "/channels/d1", Json{{"id", "d1"}, {"can_send", "no"}, {"dm_send_code", "dm_blocked"}});
  await(m.msgs().refreshDmSendState());
  m.settle();
  EXPECT_EQ(m.h.channelMap("d1")["can_send"], true) << "an answer without a boolean changes nothing";
}

// Of the four entries, those of users 4 and 6 are incoming, which gives 2. The friend entry has no
// "user" at all and must not upset the count.
TEST(DirectMessages, IncomingFriendRequestsCountOnlyIncoming) {
  MessagingScene m;
  m.community().setRelationships({Json{{"type", "incoming"}, {"user", {{"id", "4"}}}},
                                  Json{{"type", "outgoing"}, {"user", {{"id", "5"}}}},
                                  Json{{"type", "incoming"}, {"user", {{"id", "6"}}}}, Json{{"type", "friend"}}});
  EXPECT_EQ(m.community().incomingFriendRequests(), 2);
}

}  // namespace dm_tests
}  // namespace kivora::test
