// The summary chip under a thread's root: who it shows, when it shows (in
// the history only, while the channel offers threads, for a summary of at
// least one reply), how it lays out at a width, and that pressing it opens
// the thread.
#include <gtest/gtest.h>

#include <QTest>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/message_tile.h"
#include "ui/chat/thread_chip.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Leaves avatar_url out when no avatar is given, so such a user has no avatar field rather than an
// empty one.
Json chipUser(const char* id, const char* username, const char* avatar = nullptr) {
  Json u = {{"id", id}, {"username", username}};
  if (avatar) u["avatar_url"] = avatar;
  return u;
}

// The author's avatar is author.png and a member entry's is member.png, so a test can tell which
// source won.
Message rootWith(Json thread) {
  return Message(Json{{"id", "700"},
                      {"channel_id", "100"},
                      {"author", chipUser("2", "marina", "author.png")},
                      {"content", "the root"},
                      {"thread", std::move(thread)}});
}

// ---- who the avatars show ---------------------------------------------------------

TEST(ThreadChipAuthors, TheMembersThenTheViewerReplaceTheAuthorAndUnknownIdsStandAlone) {
  // Four ids for three places: 2 is author and member, 9 is known to nobody, 1 is both member and
  // viewer, and 3 falls off the end.
  const Message m = rootWith(Json{{"count", 5}, {"last_authors", {"2", "9", "1", "3"}}});
  // The last entry has no user, and the lookup has to pass over it.
  const std::vector<Json> members = {Json{{"user", chipUser("2", "marina", "member.png")}},
                                     Json{{"user", chipUser("1", "ana-member")}}, Json{{"roles", Json::array()}}};
  const std::optional<User> viewer = User(chipUser("1", "ana"));
  const QList<User> users = threadChipAuthors(m, &members, viewer);
  ASSERT_EQ(users.size(), 3) << "at most three however many last authors there are";
  EXPECT_EQ(users[0].id(), QStringLiteral("2"));
  EXPECT_EQ(users[0].avatar(), QStringLiteral("member.png")) << "the member's entry comes after the author's";
  EXPECT_EQ(users[1].id(), QStringLiteral("9"));
  EXPECT_TRUE(users[1].avatar().isEmpty()) << "an unknown id is a user of that id only";
  EXPECT_EQ(users[2].id(), QStringLiteral("1"));
  EXPECT_EQ(stringAt(users[2].json(), "username"), QStringLiteral("ana")) << "the signed-in user comes last";

  EXPECT_EQ(threadChipAuthors(m, nullptr, std::nullopt)[0].avatar(), QStringLiteral("author.png"));
  // No last_authors means no avatars even though there are replies; the chip then has its label
  // alone.
  EXPECT_TRUE(threadChipAuthors(rootWith(Json{{"count", 2}}), &members, viewer).isEmpty());
}

// ---- when it shows --------------------------------------------------------------

struct ShowsCase {
  const char* name;
  // Set for the view the tile stands in, while the next flag is about the channel. Both must be
  // true.
  bool chips;
  bool available;
  const char* thread;  // the message's "thread" as JSON, or null for none
  bool expect;
};

class ThreadChipShows : public ::testing::TestWithParam<ShowsCase> {};

TEST_P(ThreadChipShows, FollowsTheTable) {
  const ShowsCase& c = GetParam();
  Json json = {{"id", "700"}, {"channel_id", "100"}, {"content", "x"}};
  // Parsed from text so that the table can also hold a summary of the wrong type, such as a plain
  // string.
  if (c.thread) json["thread"] = Json::parse(c.thread);
  TileContext context;
  context.threadChips = c.chips;
  context.threadsAvailable = c.available;
  EXPECT_EQ(threadChipShows(Message(json), context), c.expect);
}

// The first two rows show the chip and each later row breaks one condition. The row's name becomes
// part of the test's name, so the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadChipShows,
                         ::testing::Values(ShowsCase{"HistoryWithReplies", true, true, R"({"count":2})", true},
                                           ShowsCase{"OneReply", true, true, R"({"count":1,"last_authors":["3"]})",
                                                     true},
                                           ShowsCase{"NoRepliesNoChip", true, true, R"({"count":0})", false},
                                           ShowsCase{"NoSummaryNoChip", true, true, nullptr, false},
                                           ShowsCase{"SummaryNotAnObject", true, true, R"("lots")", false},
                                           ShowsCase{"ThreadsNotOfferedHere", true, false, R"({"count":2})", false},
                                           ShowsCase{"AViewWithoutChips", false, true, R"({"count":2})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- where its pieces stand ------------------------------------------------------

TEST(ThreadChipGeometry, TheLabelStandsBesideTheAvatarsUntilItNoLongerFits) {
  const ThreadChipMetrics& m = kThreadChipMetrics;
  // A label 100 px wide on one 14 px line, wrapping to as many lines as it
  // needs when it is narrower.
  auto measure = [](double maxWidth) {
    const double w = std::min(100.0, maxWidth);
    return QSizeF(w, 14 * std::ceil(100.0 / w));
  };
  const ThreadChipGeometry wide = threadChipGeometry(3, measure, 400);
  ASSERT_EQ(wide.avatars.size(), 3);
  // Each avatar is followed by a gap, the last one too, so three of them take three gaps.
  const double labelLeft = m.paddingX + 3 * (m.avatar + m.spacing);
  EXPECT_DOUBLE_EQ(wide.label.left(), labelLeft);
  EXPECT_DOUBLE_EQ(wide.label.width(), 100);
  EXPECT_DOUBLE_EQ(wide.size.width(), std::ceil(labelLeft + 100 + m.paddingX));
  // The avatars set the height here, being at least as tall as the label's single line.
  EXPECT_DOUBLE_EQ(wide.size.height(), std::ceil(2 * m.paddingY + m.avatar));
  EXPECT_DOUBLE_EQ(wide.avatars[1].left() - wide.avatars[0].left(), m.avatar + m.spacing);

  // Too narrow for the label beside the avatars: it starts the next line.
  const double narrowWidth = labelLeft + 60;
  // At most 60 px are left beside the avatars for a label that wants 100.
  const ThreadChipGeometry narrow = threadChipGeometry(3, measure, narrowWidth);
  EXPECT_DOUBLE_EQ(narrow.label.left(), m.paddingX);
  EXPECT_GE(narrow.label.top(), narrow.avatars[0].bottom());
  EXPECT_LE(narrow.size.width(), narrowWidth);
  EXPECT_GT(narrow.size.height(), wide.size.height());

  // No avatars: the label alone, wrapped within the width.
  const ThreadChipGeometry bare = threadChipGeometry(0, measure, 2 * m.paddingX + 50);
  EXPECT_TRUE(bare.avatars.isEmpty());
  EXPECT_DOUBLE_EQ(bare.label.left(), m.paddingX);
  // The padding takes both sides off the width and leaves 50, so the label wraps to two lines of
  // 14.
  EXPECT_DOUBLE_EQ(bare.label.height(), 28);
}

// ---- on the screen ---------------------------------------------------------------

class ThreadChipView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch is shared by the whole process, so TearDown has to put it back.
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("3");
    // The history request gets an empty list, so the messages on screen are the ones a test
    // delivers.
    rest.on("GET", QStringLiteral("/channels/%1/messages").arg(screen->channelId()), Json::array());
  }
  void TearDown() override {
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Four last authors, one more than the chip shows, with a count that each test picks to suit its
  // case.
  Message root(qint64 count) const {
    return Message(chatMessage(QStringLiteral("700"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                               QStringLiteral("the root"),
                               Json{{"thread", {{"count", count}, {"last_authors", {"2", "3", "4", "5"}}}}}));
  }
  // Searches the whole window, so an empty list rules out a chip in any tile, not just in one.
  QList<ThreadChip*> chips() const { return screen->window->findChildren<ThreadChip*>(); }

  // Declared before the screen, which is built on its address, and therefore destroyed after it.
  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
};

TEST_F(ThreadChipView, TheHistoryShowsTheChipWhileTheChannelOffersThreadsAndAPressOpensTheThread) {
  screen->deliver({root(3)});
  screen->conversation();
  screen->pump();
  EXPECT_TRUE(chips().isEmpty()) << "the channel offers no threads yet";

  // The message is already on screen here, so the change has to be announced by notifyListeners()
  // for the tile to pick it up.
  screen->root.state->community().addThreadChannel(screen->channelId());
  screen->root.state->notifyListeners();
  screen->pump();
  ASSERT_EQ(chips().size(), 1);
  ThreadChip* chip = chips().front();
  EXPECT_EQ(chip->avatarCount(), 3);
  // Built with the screen's own clock and texts, so the age in the label matches.
  EXPECT_EQ(chip->label(), threadLabel(*root(3).thread(), screen->root.clock.now(), screen->deps->texts.t));
  EXPECT_EQ(chip->accessibleName(), chip->label());
  EXPECT_TRUE(chip->isVisible());

  chip->click();
  screen->pump();
  ASSERT_TRUE(screen->root.state->community().activeThread());
  EXPECT_EQ(screen->root.state->community().activeThread()->root.id(), QStringLiteral("700"));
}

TEST_F(ThreadChipView, ARootWithoutRepliesShowsNoChip) {
  // Threads are offered here, which leaves the count of 0 as the only reason for no chip.
  screen->root.state->community().addThreadChannel(screen->channelId());
  screen->deliver({root(0)});
  screen->conversation();
  screen->pump();
  EXPECT_TRUE(chips().isEmpty());
}

TEST_F(ThreadChipView, TheThreadPanesRootAndAShortListsTileShowNone) {
  screen->root.state->community().addThreadChannel(screen->channelId());
  auto thread = std::make_shared<ThreadConversation>(root(3));
  thread->hasOlder = false;
  // The pane shows its thread only while that is the active one, so it is set before the pane is
  // made.
  screen->root.state->community().setActiveThread(thread);
  auto* pane = new ThreadPane(*screen->deps, QStringLiteral("700"), false, screen->window.get());
  screen->show(pane);
  screen->pump();
  ASSERT_TRUE(pane->findChild<MessageTile*>()) << "the pane shows its root";
  EXPECT_TRUE(chips().isEmpty());

  MessageTileInputs listed;
  listed.compact = true;
  auto* tile = new MessageTile(*screen->deps, root(3), listed, screen->window.get());
  tile->resize(600, tile->heightForWidth(600));
  tile->show();
  screen->pump();
  EXPECT_TRUE(chips().isEmpty()) << "a tile of a short list leaves the chip out";

  MessageTileInputs withThreads;
  withThreads.showThreads = true;
  auto* shown = new MessageTile(*screen->deps, root(3), withThreads, screen->window.get());
  shown->resize(600, shown->heightForWidth(600));
  shown->show();
  screen->pump();
  // The compact tile is still in the window, so a count of one also shows that it has none.
  EXPECT_EQ(chips().size(), 1) << "a tile that shows threads shows the chip";
}

}  // namespace
}  // namespace kivora::test
