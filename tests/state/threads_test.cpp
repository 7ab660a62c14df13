// Threads: when one may be opened, its pages in both directions with the
// flags they set, refusals that empty the pane without closing it, live
// replies, the thread lists the service may not offer, and the summary on
// the root.
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"

namespace kivora::test {
namespace thread_tests {

Json reply(int id, const char* root = "10", const char* channel = "c1") {
  return message(std::to_string(100 + id).c_str(), channel, "2", "2024-01-01T00:00:00Z", {{"thread_root_id", root}});
}

struct Threads : MessagingScene {
  Threads() {
    rest.on("GET", "/channels/c1/messages", Json::array({message("10", "c1", "2", "2024-01-01T00:00:00Z")}));
    rest.on("GET", "/channels/c1/threads", Json::array());
    open("c1");
    // The selection asks for the channel's thread list without waiting.
    waitUntil([&] { return community().threadsAvailable(); }, 5000);
  }
  Message rootMessage() const { return Message(message("10", "c1", "2", "2024-01-01T00:00:00Z")); }
  ThreadConversation* thread() const { return community().activeThread(); }
  void page(int count) {
    Json list = Json::array();
    for (int i = count; i >= 1; --i) list.push_back(reply(i));
    rest.on("GET", "/channels/c1/messages", list);
  }
};

TEST(Threads, AThreadOpensOnlyForARootOfTheOpenChannelWhereThreadsAreOffered) {
  Threads m;
  ASSERT_TRUE(m.community().threadsAvailable());
  await(m.community().openThread(Message(message("30", "c3", "2", "2024-01-01T00:00:00Z"))));
  EXPECT_EQ(m.community()._activeThread(), nullptr) << "another channel";
  await(m.community().openThread(Message(reply(1))));
  EXPECT_EQ(m.community()._activeThread(), nullptr) << "a reply";
  m.rest.on("GET", "/channels/c2/threads", Json{{"threads", 5}});
  m.open("c2");
  m.settle();
  await(m.community().openThread(Message(message("20", "c2", "2", "2024-01-01T00:00:00Z"))));
  EXPECT_EQ(m.community()._activeThread(), nullptr) << "no thread list here";
}

struct PageCase {
  const char* name;
  int replies;
  bool hasOlder;
};

class ThreadsPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(ThreadsPages, AFullPageKeepsOlderRepliesPossible) {
  Threads m;
  m.page(GetParam().replies);
  await(m.community().openThread(m.rootMessage()));
  ASSERT_NE(m.thread(), nullptr);
  EXPECT_EQ(m.thread()->replies.size(), GetParam().replies);
  EXPECT_EQ(m.thread()->hasOlder, GetParam().hasOlder);
  EXPECT_FALSE(m.thread()->loading);
  EXPECT_TRUE(m.rest.requests().contains(QStringLiteral("GET /channels/c1/messages?thread=10&limit=50")));
  if (GetParam().hasOlder) {
    await(m.community().loadThread(m.community()._activeThread()));
    EXPECT_TRUE(m.rest.requests().contains(QStringLiteral("GET /channels/c1/messages?thread=10&limit=50&before=101")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsPages,
                         ::testing::Values(PageCase{"forty_nine", 49, false}, PageCase{"fifty", 50, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Threads, ANewerPageWithoutRepliesEndsAtOnce) {
  Threads m;
  auto thread = std::make_shared<ThreadConversation>(m.rootMessage());
  thread->hasNewer = true;
  m.community().setActiveThread(thread);
  const int before = m.rest.total();
  await(m.community().loadThread(thread, true));
  EXPECT_FALSE(thread->loading);
  EXPECT_EQ(m.rest.total(), before);
}

struct RefusalCase {
  const char* name;
  int status;
  bool empties;
};

class ThreadsRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ThreadsRefusals, ARefusedPageShowsItsFailureAndKeepsThePane) {
  Threads m;
  m.page(50);
  await(m.community().openThread(m.rootMessage()));
  ASSERT_EQ(m.thread()->replies.size(), 50);
  m.rest.fail("GET", "/channels/c1/messages", GetParam().status, "nope");
  await(m.community().loadThread(m.community()._activeThread()));
  ASSERT_NE(m.thread(), nullptr) << "the thread stays open";
  EXPECT_EQ(m.thread()->replies.isEmpty(), GetParam().empties);
  EXPECT_TRUE(m.thread()->error.has_value());
  EXPECT_FALSE(m.thread()->loading);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsRefusals,
                         ::testing::Values(RefusalCase{"forbidden", 403, true}, RefusalCase{"not_found", 404, true},
                                           RefusalCase{"server_error", 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Threads, PageMessagesOfAnotherThreadOrChannelAreIgnoredAndHeldCopiesKept) {
  Threads m;
  Json held = reply(1);
  held["content"] = "held";
  auto thread = std::make_shared<ThreadConversation>(m.rootMessage());
  thread->upsert(Message(held));
  m.community().setActiveThread(thread);
  Json fresh = reply(1);
  fresh["content"] = "page";
  m.rest.on("GET", "/channels/c1/messages", Json::array({fresh, reply(2, "99"), reply(3, "10", "c2")}));
  await(m.community().loadThread(thread));
  ASSERT_EQ(thread->replies.size(), 1);
  EXPECT_EQ(thread->replies.front().content(), "held");
}

TEST(Threads, WhileNewerRepliesExistOnlyHeldRepliesTakeLiveCopies) {
  Threads m;
  auto thread = std::make_shared<ThreadConversation>(m.rootMessage());
  thread->upsert(Message(reply(1)));
  thread->hasNewer = true;
  m.community().setActiveThread(thread);
  m.community().receiveThreadReply(Message(reply(2)));
  EXPECT_EQ(thread->replies.size(), 1);
  Json edited = reply(1);
  edited["content"] = "edited";
  m.community().receiveThreadReply(Message(edited));
  EXPECT_EQ(thread->replies.front().content(), "edited");
}

TEST(Threads, AThreadListTheServiceDoesNotOfferRemovesTheChannelAndOtherFailuresReachTheCaller) {
  Threads m;
  ASSERT_TRUE(m.community().threadChannels().contains("c1"));
  m.rest.fail("GET", "/channels/c1/threads", 501, "not_implemented");
  EXPECT_FALSE(await(m.community().loadChannelThreads(m.channel("c1"))).has_value());
  EXPECT_FALSE(m.community().threadChannels().contains("c1"));
  m.rest.fail("GET", "/channels/c1/threads", 500, "down");
  EXPECT_THROW(await(m.community().loadChannelThreads(m.channel("c1"))), ApiError);
  m.rest.on("GET", "/channels/c1/threads",
            Json{{"threads", Json::array({message("10", "c1", "2", "2024-01-01T00:00:00Z")})}});
  const auto roots = await(m.community().loadChannelThreads(m.channel("c1")));
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(roots->size(), 1);
  EXPECT_TRUE(m.community().threadChannels().contains("c1"));
}

TEST(Threads, ASummaryThatOnlyCountsOnLeavesTheRevisionAndOneThatStartsAThreadStepsIt) {
  Threads m;
  m.h.send("THREAD_UPDATE", {{"channel_id", "c1"}, {"root_id", "10"}, {"thread", {{"count", 3}}}});
  const qint64 three = m.msgs().messageRevision("c1");
  m.h.send("THREAD_UPDATE", {{"channel_id", "c1"}, {"root_id", "10"}, {"thread", {{"count", 4}}}});
  EXPECT_EQ(m.msgs().messageRevision("c1"), three);
  EXPECT_EQ(m.msgs().messageCache().value("c1").front().thread()->count, 4);
  m.h.send("THREAD_UPDATE", {{"channel_id", "c1"}, {"root_id", "10"}, {"thread", {{"count", 0}}}});
  const qint64 none = m.msgs().messageRevision("c1");
  EXPECT_GT(none, three);
  m.h.send("THREAD_UPDATE", {{"channel_id", "c1"}, {"root_id", "10"}, {"thread", {{"count", 1}}}});
  EXPECT_GT(m.msgs().messageRevision("c1"), none) << "0 to 1";
}

TEST(Threads, SigningOutForgetsTheThreadAndEveryLiveCache) {
  Threads m;
  await(m.community().openThread(m.rootMessage()));
  await(m.s().logout(false));
  EXPECT_EQ(m.community()._activeThread(), nullptr);
  EXPECT_TRUE(m.community().threadChannels().isEmpty());
}

}  // namespace thread_tests
}  // namespace kivora::test
