// Announcements and chat attention: which attention answers are stored, the
// refusals that remove the features, read counts that never go down, and the
// checks of the composer's menu.
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"

namespace kivora::test {
namespace attention_tests {

// Runs the community area of a MessagingScene against scripted REST answers and compares what the
// state keeps with what was there before. Attention tests script a channel's attention path, call
// loadChatAttention() and read the stored record together with the permissions derived from it.
// Read count tests put an announcement into the message cache by opening its channel, then merge
// an update or a service answer into that cached row. The order matters throughout: an answer has
// to be scripted before the call that fetches it, and a good record loaded before a bad answer can
// show that it survived.
Json announcement(const char* id, const char* channel, int readCount) {
  return message(id, channel, "2", "2024-01-01T00:00:00Z", {{"announcement", {{"read_count", readCount}}}});
}

TEST(ChatAttention, AnAnswerWithoutANumericCountOrWithAnotherChannelsMessageIsNotStored) {
  MessagingScene m;
  m.open("c1");
  m.rest.on("GET", "/channels/c1/attention", Json{{"pending_count", 2}});
  await(m.community().loadChatAttention("c1"));
  // The first, valid answer sets the baseline of 2; without it the later checks could not tell a
  // refused answer from one that replaced the record.
  ASSERT_TRUE(m.community().chatAttention().contains("c1"));
  // The count is text here, so a lenient parser would store 3.
  m.rest.on("GET", "/channels/c1/attention", Json{{"pending_count", "3"}});
  await(m.community().loadChatAttention("c1"));
  EXPECT_EQ(m.community().chatAttention().value("c1").pendingCount, 2) << "the previous record stays";
  // The count 5 is valid this time; the answer is refused as a whole because its "next" message
  // belongs to c2, not c1.
  m.rest.on("GET", "/channels/c1/attention",
            Json{{"pending_count", 5}, {"next", message("9", "c2", "2", "2024-01-01T00:00:00Z")}});
  await(m.community().loadChatAttention("c1"));
  EXPECT_EQ(m.community().chatAttention().value("c1").pendingCount, 2);
  m.rest.on("GET", "/channels/c1/attention",
            Json{{"pending_count", 5}, {"announcements", Json::array({announcement("8", "c3", 1)})}});
  await(m.community().loadChatAttention("c1"));
  EXPECT_EQ(m.community().chatAttention().value("c1").pendingCount, 2);
}

// One refusal status and whether it takes the feature away; the name only labels the generated
// test.
struct RefusalCase {
  const char* name;
  int status;
  bool removed;
};

class ChatAttentionRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ChatAttentionRefusals, AFeatureTheServiceLacksDisappears) {
  MessagingScene m;
  m.open("d2");
  m.rest.on("GET", "/channels/d2/attention", Json{{"pending_count", 0}});
  await(m.community().loadChatAttention("d2"));
  // Both features must be there first, or their absence after the refusal would prove nothing.
  ASSERT_TRUE(m.community().canAnnounce());
  m.rest.fail("GET", "/channels/d2/attention", GetParam().status, "x");
  await(m.community().loadChatAttention("d2"));
  // With 404 both the record and the right to announce go; with 500 the record of the first load
  // stays and both checks expect true.
  EXPECT_EQ(m.community().chatAttention().contains("d2"), !GetParam().removed);
  EXPECT_EQ(m.community().canAnnounce(), !GetParam().removed);
  EXPECT_FALSE(m.s().session().failure().has_value()) << "no error is shown";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatAttentionRefusals,
                         ::testing::Values(RefusalCase{"not_found", 404, true}, RefusalCase{"forbidden", 403, true},
                                           RefusalCase{"method_not_allowed", 405, true},
                                           RefusalCase{"not_implemented", 501, true},
                                           RefusalCase{"server_error", 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The update holds only announcement fields, not a whole message, and is applied to a held count
// of 5.
struct ReadCase {
  const char* name;
  Json update;
  int expected;
};

class ChatAttentionReadCounts : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChatAttentionReadCounts, AReadCountNeverGoesDown) {
  MessagingScene m;
  // Scripted before open(), because opening the channel is what fills the cache.
  m.rest.on("GET", "/channels/c1/messages", Json::array({announcement("20", "c1", 5)}));
  m.open("c1");
  m.community().applyAnnouncement("c1", "20", GetParam().update);
  // The update changes the held row and does not append a second one.
  EXPECT_EQ(m.held("c1").size(), 1);
  EXPECT_EQ(m.msgs().messageCache().value("c1").front().json()["announcement"]["read_count"], GetParam().expected);
}

// Against the held 5, an update of 3 leaves 5, 7 gives 7, and one without a count leaves 5.
INSTANTIATE_TEST_SUITE_P(Cases, ChatAttentionReadCounts,
                         ::testing::Values(ReadCase{"lower_keeps", {{"read_count", 3}}, 5},
                                           ReadCase{"higher_takes", {{"read_count", 7}}, 7},
                                           ReadCase{"missing_keeps", {{"pinned", true}}, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChatAttention, ReadingAnAnnouncementMergesTheServicesAnswer) {
  MessagingScene m;
  m.rest.on("GET", "/channels/c1/messages", Json::array({announcement("20", "c1", 5)}));
  m.open("c1");
  m.rest.on("PUT", "/channels/c1/announcements/20/read", Json{{"read_count", 6}, {"read", true}});
  // The argument is a separate Message built for the call, yet the row in the cache is the one
  // that must change.
  await(m.community().readAnnouncement(Message(announcement("20", "c1", 5))));
  const Json held = m.msgs().messageCache().value("c1").front().json()["announcement"];
  EXPECT_EQ(held["read_count"], 6);
  EXPECT_EQ(held["read"], true);
}

TEST(ChatAttention, AnnouncingWhereItIsNotAllowedFailsWithoutARequest) {
  MessagingScene m;
  m.open("c1");
  // Counted after open(), so that requests made by opening the channel are not blamed on the
  // refused announcement.
  const int before = m.rest.total();
  try {
    await(m.community().createAnnouncement(Json{{"content", "hi"}}));
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), "forbidden");
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.message(), m.s().t(QStringLiteral("noPermission")));
  }
  EXPECT_EQ(m.rest.total(), before);
}

TEST(ChatAttention, AGroupNeedsOnlyTheSendBitAndAGuildChannelAlsoManageMessages) {
  MessagingScene m;
  m.rest.on("GET", "/channels/d2/attention", Json{{"pending_count", 0}});
  m.rest.on("GET", "/channels/c1/attention", Json{{"pending_count", 0}});
  m.open("d2");
  await(m.community().loadChatAttention("d2"));
  EXPECT_TRUE(m.community().canAnnounce());
  EXPECT_TRUE(m.community().canMentionEveryone()) << "any direct message";
  m.rest.on("POST", "/channels/d2/announcements", announcement("50", "d2", 0));
  await(m.community().createAnnouncement(Json{{"content", "hi"}}));
  EXPECT_EQ(m.held("d2").constLast(), "50");
  // One load was asked for above; the second comes from createAnnouncement() itself.
  EXPECT_EQ(m.rest.count("GET", "/channels/d2/attention"), 2) << "reloaded after posting";

  m.open("c1");
  await(m.community().loadChatAttention("c1"));
  // The attention record is present, so the refusal on the next line comes from the channel's
  // permissions and not from a missing feature.
  EXPECT_TRUE(m.community().chatAttentionAvailable());
  EXPECT_FALSE(m.community().canAnnounce()) << "\"@everyone\" may send but not manage messages";
  EXPECT_TRUE(m.community().canDecide());
  EXPECT_FALSE(m.community().canMentionEveryone());
}

TEST(ChatAttention, AnAnswerAfterTheAccessChangedIsDropped) {
  MessagingScene m;
  m.open("c1");
  m.rest.on("GET", "/channels/c1/attention", Json{{"pending_count", 1}});
  m.rest.hold("GET", "/channels/c1/attention");
  MessagingScene::start(m.community().loadChatAttention("c1"));
  // The request has to be under way before the access changes, otherwise the load would simply
  // start under the new access and be stored.
  ASSERT_TRUE(m.arrived("GET", "/channels/c1/attention"));
  m.msgs().accessChanged();
  m.rest.release("GET", "/channels/c1/attention");
  m.settle();
  EXPECT_FALSE(m.community().chatAttention().contains("c1"));
}

}  // namespace attention_tests
}  // namespace kivora::test
