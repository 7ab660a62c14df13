// Marking channels read and reloading the unread summary: which message is
// acknowledged, the lookups when none is known, the quiet failures, the
// marker that never moves back, and the one summary loop whose newest
// caller wins.
#include <gtest/gtest.h>
#include <vector>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace read_tests {

const QString kMessages = QStringLiteral("/channels/c1/messages");
const QString kSummary = QStringLiteral("/users/@me/unread-summary");

// The path is fixed to channel c1; tests about another channel spell theirs out.
QString ackOf(const char* id) { return QStringLiteral("/channels/c1/messages/%1/ack").arg(QString::fromLatin1(id)); }

// Channel c1 is open with the confirmed messages 10 and 11 while its listing is unread, has two
// mentions and was last read at 9. A successful plain acknowledgement therefore names 11 and moves
// the marker from 9 to 11. Another page can be passed in to change what the channel holds when it
// opens.
struct Unread : MessagingScene {
  explicit Unread(Json page = Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z"),
                                           message("11", "c1", "2", "2024-05-01T09:01:00Z")})) {
    Json g1 = guild("g1").json();
    for (Json& c : g1["channels"])
      if (c["id"] == "c1") {
        c["unread"] = true;
        c["mention_count"] = 2;
        c["last_read_id"] = "9";
      }
    community().setGuilds({Guild(g1), guild("g2")});
    // The page has to be in place before the channel opens, because opening loads it.
    rest.on("GET", kMessages, std::move(page));
    open("c1");
    rest.on("GET", kSummary, Json{{"badge_count", 4}});
    // Resetting comes last, so steps() counts only the signals the test itself causes and not
    // those of the setup.
    h.resetCounts();
  }
  Json c1() const { return h.channelMap("c1"); }
};

TEST(ReadState, AcknowledgesTheNewestConfirmedMessageAndClearsTheFlags) {
  Unread m;
  // Success has two stages: the flags are cleared and the old summary is dropped first, then a
  // reload brings the new summary. The checks below follow that order, and each stage steps the
  // unread signal once.
  await(m.msgs().acknowledge());
  EXPECT_EQ(m.rest.count("POST", ackOf("11")), 1);
  m.h.frame();
  EXPECT_EQ(m.c1()["unread"], false);
  EXPECT_EQ(m.c1()["mention_count"], 0);
  EXPECT_EQ(m.c1()["last_read_id"], "11");
  EXPECT_EQ(m.msgs().channelRevision("c1"), 1);
  EXPECT_FALSE(m.msgs().unreadSummary().has_value()) << "no summary, a badge of 0, until the reload";
  ASSERT_TRUE(waitUntil([&] { return m.msgs().unreadSummary().has_value(); }, 5000));
  EXPECT_EQ(m.rest.count("GET", kSummary), 1);
  EXPECT_EQ(m.h.steps(m.s().unreadSignal()), 2) << "once for the flags, once for the summary";
}

TEST(ReadState, WithoutAChannelNothingIsSent) {
  MessagingScene m;
  await(m.msgs().acknowledge());
  EXPECT_EQ(m.rest.total(), 0);
}

TEST(ReadState, AWindowOfTheChannelStopsOnlyThePlainCall) {
  Unread m;
  m.msgs().showMessageContext(MessageContextWindow(QStringLiteral("c1"), Json{{"messages", Json::array()}}));
  // Taken after the window is shown, so that only requests made by the acknowledgement can change
  // the total.
  const int before = m.rest.total();
  await(m.msgs().acknowledge());
  EXPECT_EQ(m.rest.total(), before) << "reading older history is not reading the channel";
  // The forced call gets past the window but cannot take the newest message from it, so it asks
  // the service first. The lookup is answered with the page Unread registered, whose newest
  // message is 11.
  await(m.msgs().acknowledge(true));
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages?limit=1"));
  const int asked = m.rest.count("POST", ackOf("11"));
  // Naming the channel is the second way past the window, with no force needed. The count is
  // compared with the one before, since the forced call has already acknowledged 11.
  await(m.msgs().acknowledge(false, m.channel("c1")));
  EXPECT_EQ(m.rest.count("POST", ackOf("11")), asked + 1);
}

TEST(ReadState, ASendingTailAcknowledgesTheConfirmedMessageBeforeIt) {
  Unread m;
  // The same id is upserted each time, so message 12 stays a single entry that only changes its
  // status. In each round the search has to step back over it to 11.
  for (const char* status : {"sending", "pending", "failed"}) {
    m.msgs()._upsert(Message(message("12", "c1", "1", "2024-05-01T09:02:00Z", {{"status", status}})));
    await(m.msgs().acknowledge());
    EXPECT_EQ(m.rest.count("POST", ackOf("12")), 0) << status;
  }
  // An unconfirmed message can also be marked by a boolean instead of a status. Message 12 is
  // still there as failed, so two entries are now skipped. The four acknowledgements of 11 are the
  // three rounds above plus this one.
  m.msgs()._upsert(Message(message("13", "c1", "1", "2024-05-01T09:03:00Z", {{"pending", true}})));
  await(m.msgs().acknowledge());
  EXPECT_EQ(m.rest.count("POST", ackOf("13")), 0);
  EXPECT_EQ(m.rest.count("POST", ackOf("11")), 4);
}

TEST(ReadState, ARestoredOnlyListLooksTheNewestUpFirst) {
  MessagingScene m;
  // The stored list is keyed by account and channel, here account 1 and channel c2, and is shown
  // when that channel is selected.
  m.h.prefs().setJson(QStringLiteral("messages.1.c2"), Json::array({message("40", "c2", "2", "2024-05-01T09:00:00Z")}));
  m.open("c1");
  // Holding the page keeps the service's answer away, so the restored message 40 is all the
  // channel has when the acknowledgement starts.
  m.rest.hold("GET", "/channels/c2/messages");
  QCoro::Task<void> opening = m.nav().selectChannel(m.channel("c2"));
  ASSERT_TRUE(m.arrived("GET", "/channels/c2/messages"));
  ASSERT_EQ(m.held("c2"), QStringList{"40"});
  // Restored messages are shown but their ids do not count as known. That is why 40 is not
  // acknowledged and a lookup comes first.
  ASSERT_FALSE(m.msgs().knownMessageIds().contains("40"));
  // The newest-page answer and the lookup share the path; both say 41.
  m.rest.on("GET", "/channels/c2/messages", Json::array({message("41", "c2", "2", "2024-05-01T09:01:00Z")}));
  // A QCoro task runs at once up to its first wait, so this call makes its choice before the
  // release below lets any answer through.
  QCoro::Task<void> reading = m.msgs().acknowledge();
  m.rest.release("GET", "/channels/c2/messages");
  await(std::move(reading));
  await(std::move(opening));
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c2/messages?limit=1"));
  EXPECT_EQ(m.rest.count("POST", "/channels/c2/messages/41/ack"), 1);
  EXPECT_EQ(m.rest.count("POST", "/channels/c2/messages/40/ack"), 0);
}

TEST(ReadState, A404AcknowledgesTheNewestMessageInstead) {
  Unread m;
  // The refusal stays in force for message 11. The path is then 11, a 404, a lookup that finds 10,
  // and an acknowledgement of 10, which leaves the marker at 10.
  m.rest.fail("POST", ackOf("11"), 404, "not_found");
  m.rest.on("GET", kMessages, Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  await(m.msgs().acknowledge());
  EXPECT_EQ(m.rest.count("POST", ackOf("10")), 1);
  m.h.frame();
  EXPECT_EQ(m.c1()["last_read_id"], "10");
}

TEST(ReadState, ASecond404EndsQuietlyWithTheFlagsKept) {
  Unread m;
  m.rest.fail("POST", ackOf("11"), 404, "not_found");
  // The lookup names 11 again, whose acknowledgement is still refused. The call must stop after
  // that second 404, or it would go round between lookup and refusal without end.
  m.rest.on("GET", kMessages, Json::array({message("11", "c1", "2", "2024-05-01T09:01:00Z")}));
  EXPECT_NO_THROW(await(m.msgs().acknowledge()));
  EXPECT_EQ(m.rest.count("POST", ackOf("11")), 2) << "one retry, for the message the lookup found";
  m.h.frame();
  EXPECT_EQ(m.c1()["unread"], true);
  EXPECT_EQ(m.c1()["last_read_id"], "9");
}

TEST(ReadState, FailuresAreQuiet) {
  Unread m;
  // Unlike a 404, which leads to another message, this error simply ends the call. It reaches
  // neither the caller nor the session's failure text, and the flags stay as they were.
  m.rest.fail("POST", ackOf("11"), 500, "internal");
  EXPECT_NO_THROW(await(m.msgs().acknowledge()));
  m.h.frame();
  EXPECT_EQ(m.c1()["unread"], true);
  EXPECT_EQ(m.c1()["mention_count"], 2);
  EXPECT_FALSE(m.s().session().failure().has_value());
}

TEST(ReadState, AChannelWithoutMessagesSendsNoAcknowledgement) {
  // The channel opens with an empty page and the lookup finds nothing either, so there is no id to
  // acknowledge. The unread flag stays set, since only an accepted acknowledgement clears it.
  Unread m(Json::array());
  m.rest.on("GET", kMessages, Json::array());
  await(m.msgs().acknowledge());
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages?limit=1"));
  EXPECT_EQ(m.rest.count("POST", ackOf("11")), 0);
  m.h.frame();
  EXPECT_EQ(m.c1()["unread"], true);
}

TEST(ReadState, TwoOverlappingAcknowledgementsNeverMoveTheMarkerBack) {
  Unread m;
  // Only the path for message 11 is held, so the later acknowledgement of 12 can overtake it.
  m.rest.hold("POST", ackOf("11"));
  QCoro::Task<void> older = m.msgs().acknowledge();
  ASSERT_TRUE(m.arrived("POST", ackOf("11")));
  m.msgs()._upsert(Message(message("12", "c1", "2", "2024-05-01T09:02:00Z")));
  await(m.msgs().acknowledge());
  m.h.frame();
  ASSERT_EQ(m.c1()["last_read_id"], "12");
  // The answer for 11 now arrives with the marker already at 12. Applying it as it comes would
  // move the marker back and make 12 unread again.
  m.rest.release("POST", ackOf("11"));
  await(std::move(older));
  m.h.frame();
  EXPECT_EQ(m.c1()["last_read_id"], "12") << "the later acknowledgement finished first";
}

TEST(ReadState, AnAcknowledgementForAnAccountThatLeftChangesNothing) {
  Unread m;
  m.rest.hold("POST", ackOf("11"));
  QCoro::Task<void> reading = m.msgs().acknowledge();
  ASSERT_TRUE(m.arrived("POST", ackOf("11")));
  // The other account signs in while the request is still held, and its lists are filled anew. The
  // marker there starts as null, so a late answer applied to the wrong account would show as "11".
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  m.seed();
  m.rest.release("POST", ackOf("11"));
  await(std::move(reading));
  m.h.frame();
  EXPECT_TRUE(m.h.channelMap("c1")["last_read_id"].is_null());
}

// ---- the unread summary --------------------------------------------------------------

TEST(ReadState, ThreeRefreshesDuringOneRequestSendOneMore) {
  Unread m;
  m.rest.on("GET", kSummary, Json{{"badge_count", 1}});
  m.rest.hold("GET", kSummary);
  QCoro::Task<void> first = m.msgs().refreshUnreadSummary();
  ASSERT_TRUE(m.arrived("GET", kSummary));
  std::vector<QCoro::Task<void>> later;
  later.reserve(3);
  // These calls start no request of their own; they mark the running one as overtaken and wait.
  // Four calls therefore end in two requests: the held one and a single one for all three.
  for (int i = 0; i < 3; ++i) later.push_back(m.msgs().refreshUnreadSummary());
  m.settle();
  EXPECT_EQ(m.rest.count("GET", kSummary), 1) << "the running loop answers them";
  for (const QCoro::Task<void>& t : later) EXPECT_FALSE(t.isReady()) << "each waits for the loop's answer";
  m.rest.release("GET", kSummary);
  m.rest.on("GET", kSummary, Json{{"badge_count", 7}});
  // Each task is awaited, since a caller must not return before the second answer. The first
  // caller waits for it as well and ends with the badge of 7.
  await(std::move(first));
  for (QCoro::Task<void>& t : later) await(std::move(t));
  EXPECT_EQ(m.rest.count("GET", kSummary), 2);
  ASSERT_TRUE(m.msgs().unreadSummary().has_value());
  EXPECT_EQ((*m.msgs().unreadSummary())["badge_count"], 7) << "only the answer no later call overtook";
  EXPECT_FALSE(m.msgs().loadingUnreadSummary());
}

// A reload asked for while another runs returns with the summary, not at
// once with none: a screen that awaits it reads the summary next.
TEST(ReadState, ACallWhileALoopRunsReturnsWithTheSummaryItAskedFor) {
  Unread m;
  m.rest.hold("GET", kSummary);
  QCoro::Task<void> first = m.msgs().refreshUnreadSummary();
  ASSERT_TRUE(m.arrived("GET", kSummary));
  // This call came after the held request was sent, so that request's answer may be older than the
  // call and does not satisfy it. The loop has to go round once more, which makes the count 2.
  QCoro::Task<void> second = m.msgs().refreshUnreadSummary();
  m.settle();
  EXPECT_FALSE(second.isReady()) << "no summary has arrived yet";
  EXPECT_FALSE(m.msgs().unreadSummary().has_value());
  m.rest.on("GET", kSummary, Json{{"badge_count", 3}});
  m.rest.release("GET", kSummary);
  // The second task is awaited before the first, to show that it comes back with the summary by
  // itself.
  await(std::move(second));
  ASSERT_TRUE(m.msgs().unreadSummary().has_value());
  EXPECT_EQ((*m.msgs().unreadSummary())["badge_count"], 3);
  EXPECT_EQ(m.rest.count("GET", kSummary), 2) << "the second call's own request";
  EXPECT_FALSE(m.msgs().loadingUnreadSummary());
  await(std::move(first));
}

TEST(ReadState, AFailedSummaryWithNoNewerCallKeepsThePreviousOne) {
  Unread m;
  // The first reload stores the badge of 4. A reload does not drop the summary before asking, as
  // an acknowledgement does, so a failure leaves the 4 in place.
  await(m.msgs().refreshUnreadSummary());
  ASSERT_EQ((*m.msgs().unreadSummary())["badge_count"], 4);
  m.rest.fail("GET", kSummary, 500, "internal");
  await(m.msgs().refreshUnreadSummary());
  EXPECT_EQ((*m.msgs().unreadSummary())["badge_count"], 4);
  EXPECT_EQ(m.rest.count("GET", kSummary), 2);
}

TEST(ReadState, AnAnswerThatIsNoObjectCountsAsAnEmptyMap) {
  Unread m;
  // The result is an empty object and not an absent one, so a caller can still tell an answered
  // reload from one that has not happened.
  m.rest.on("GET", kSummary, Json::array({1, 2}));
  await(m.msgs().refreshUnreadSummary());
  EXPECT_EQ(m.msgs().unreadSummary(), std::optional<Json>(Json::object()));
}

// An account that may not load the summary, either through the scope of its session or through its
// user data. A null scope means the sign-in names none.
struct LockedCase {
  const char* name;
  Json user;
  const char* scope;
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class LockedSummary : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockedSummary, NeverAsks) {
  const LockedCase& c = GetParam();
  MessagingScene m;
  // The scene's own account is signed in again under the same id, now with the limits of the case.
  m.h.signInLocally(QStringLiteral("1"), c.user, QStringLiteral("family-a"), c.scope);
  await(m.msgs().refreshUnreadSummary());
  EXPECT_EQ(m.rest.count("GET", kSummary), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ReadState, LockedSummary,
    ::testing::Values(LockedCase{"restricted", Json::object(), "standing_only"},
                      LockedCase{"guardian_locked", {{"age_group", "teen"}, {"guardian_link", "required"}}, nullptr}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

TEST(ReadState, ALoopForAnAccountThatLeftRunsAgainForTheNewOne) {
  Unread m;
  m.rest.hold("GET", kSummary);
  // The request goes out for account 1 and is answered after account 5 has signed in. The loop
  // must drop that answer and ask again, which gives the two requests counted below.
  QCoro::Task<void> first = m.msgs().refreshUnreadSummary();
  ASSERT_TRUE(m.arrived("GET", kSummary));
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  m.rest.on("GET", kSummary, Json{{"badge_count", 9}});
  m.rest.release("GET", kSummary);
  await(std::move(first));
  EXPECT_EQ(m.rest.count("GET", kSummary), 2) << "one more request for the account signed in now";
  ASSERT_TRUE(m.msgs().unreadSummary().has_value());
  EXPECT_EQ((*m.msgs().unreadSummary())["badge_count"], 9);
}

// Reloading for each event would send five requests. Here the first event causes one at once, and
// the rest of the burst share a second.
TEST(ReadState, MessageEventsReloadTheSummaryOnceAtTheStartAndOnceAfterTheBurst) {
  Unread m;
  const int before = m.rest.count("GET", kSummary);
  for (int i = 0; i < 5; ++i) {
    const std::string id = std::to_string(200 + i);
    m.h.send("MESSAGE_CREATE", message(id.c_str(), "c2", "2", "2024-05-01T10:00:00Z"));
  }
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("GET", kSummary) == before + 1; }, 5000));
  m.h.frame();
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("GET", kSummary) == before + 2; }, 5000));
  // The final count is taken only after things have settled, so a third reload running late would
  // still be caught.
  m.settle();
  EXPECT_EQ(m.rest.count("GET", kSummary), before + 2);
}

}  // namespace read_tests
}  // namespace kivora::test
