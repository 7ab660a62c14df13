// Older pages of a channel and pages of a context window: what asks, what
// ends paging, what a late page does, and what a refusal throws away.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "platform/preferences.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace paging_tests {

// Scripts, holds and counts are keyed by this path without its query, so the first page and the
// older pages of c1 share one key; requests() is where the before and limit values show.
const QString kMessages = QStringLiteral("/channels/c1/messages");

// Builds one message per id, both ends included. The id is also its minute of the day, 100 giving
// 01:40 and 149 giving 02:29, so order by id and order by time agree. That holds for ids below
// 1440; above it the hour would pass 23.
Json list(int from, int to, const char* channel = "c1") {
  Json out = Json::array();
  for (int i = from; i <= to; ++i) {
    const std::string id = std::to_string(i);
    const std::string at = QStringLiteral("2024-05-01T%1:%2:00Z")
                               .arg(i / 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'))
                               .toStdString();
    out.push_back(message(id.c_str(), channel, "2", at.c_str()));
  }
  return out;
}

// c1 open with messages 100..149 held.
struct Paging : MessagingScene {
  // The order matters: opening c1 takes 100..149 as its first page, and only then is the script
  // replaced, so the next request to the same path gets the page just before it, 50..99.
  Paging() {
    rest.on("GET", kMessages, list(100, 149));
    open("c1");
    rest.on("GET", kMessages, list(50, 99));
  }
};

TEST(HistoryPaging, AnOlderPageAsksBeforeTheOldestAndMergesById) {
  Paging m;
  await(m.msgs().history());
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages?before=100&limit=50"));
  EXPECT_EQ(m.held("c1").size(), 100);
  EXPECT_EQ(m.held("c1").first(), QStringLiteral("50"));
  EXPECT_EQ(m.held("c1").last(), QStringLiteral("149"));
  EXPECT_FALSE(m.msgs().historyComplete("c1"));
}

TEST(HistoryPaging, NewerOutsideAWindowAndAnEmptyListSendNothing) {
  Paging m;
  const int before = m.rest.total();
  await(m.msgs().history(true));
  EXPECT_EQ(m.rest.total(), before);
  m.open("c2");
  m.rest.on("GET", "/channels/c2/messages", Json::array());
  await(m.nav().selectChannel(m.channel("c2")));
  // Read after the selection has finished, so its own request is not counted. c2 now holds an
  // empty list, which has no oldest id to page before.
  const int now = m.rest.total();
  await(m.msgs().history());
  EXPECT_EQ(m.rest.total(), now) << "the first page belongs to the selection";
}

TEST(HistoryPaging, OnlyAnEmptyPageEndsPaging) {
  Paging m;
  // Ten messages against a limit of 50: a page shorter than asked must not be taken for the start
  // of the channel.
  m.rest.on("GET", kMessages, list(90, 99));
  await(m.msgs().history());
  EXPECT_FALSE(m.msgs().historyComplete("c1")) << "a short page leaves paging open";
  m.rest.on("GET", kMessages, Json::array());
  await(m.msgs().history());
  EXPECT_TRUE(m.msgs().historyComplete("c1"));
  const int asked = m.rest.count("GET", kMessages);
  await(m.msgs().history());
  EXPECT_EQ(m.rest.count("GET", kMessages), asked) << "the start is reached";
}

TEST(HistoryPaging, AHeldCopyWinsOverThePagesCopy) {
  Paging m;
  Json page = list(95, 100);
  // The page overlaps the held list at 100 alone, and back() is that entry, so its text tells
  // which copy survived the merge.
  page.back()["content"] = "older copy";
  m.rest.on("GET", kMessages, page);
  await(m.msgs().history());
  const QList<Message> held = m.msgs().messageCache().value("c1");
  int copies = 0;
  for (const Message& msg : held)
    if (msg.id() == QLatin1String("100")) {
      ++copies;
      EXPECT_EQ(msg.content(), QStringLiteral("hi"));
    }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(held.size(), 55);
}

TEST(HistoryPaging, TwoOverlappingPagesMergeWithoutDuplicates) {
  Paging m;
  // The hold keeps both calls in flight from the same oldest id, 100, so both bring 50..99. They
  // are not joined into one request, and the merge itself has to keep each id single.
  m.rest.hold("GET", kMessages);
  QCoro::Task<void> first = m.msgs().history();
  QCoro::Task<void> second = m.msgs().history();
  ASSERT_TRUE(m.arrived("GET", kMessages, 2));
  m.rest.release("GET", kMessages);
  await(std::move(first));
  await(std::move(second));
  const QStringList ids = m.held("c1");
  EXPECT_EQ(ids.size(), 100);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 100);
}

struct LateCase {
  const char* name;
  std::function<void(Paging&)> move;
};

// googletest finds this overload through the namespace of LateCase, so it must stay beside the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LatePage : public ::testing::TestWithParam<LateCase> {};

TEST_P(LatePage, IsDroppedWithoutAnError) {
  Paging m;
  m.rest.hold("GET", kMessages);
  QCoro::Task<void> paging = m.msgs().history();
  ASSERT_TRUE(m.arrived("GET", kMessages));
  // The cases that start a task also await it, so the change is complete before the answer is
  // released and the page meets a state that has already moved on.
  GetParam().move(m);
  m.rest.release("GET", kMessages);
  EXPECT_NO_THROW(await(std::move(paging)));
  EXPECT_FALSE(m.held("c1").contains("50"));
}

INSTANTIATE_TEST_SUITE_P(HistoryPaging, LatePage,
                         ::testing::Values(LateCase{"after_a_channel_switch", [](Paging& m) { m.open("c2"); }},
                                           LateCase{"after_logout", [](Paging& m) { await(m.s().logout(false)); }},
                                           LateCase{"after_a_deletion",
                                                    [](Paging& m) {
                                                      // Deletes 149, which is not among the 50..99 of the
                                                      // page: the page is dropped although it does not
                                                      // carry the deleted message.
                                                      await(m.msgs().messageAction(
                                                          m.msgs().messageCache().value("c1").last(), "delete"));
                                                    }}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  int status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedPage : public ::testing::TestWithParam<RefusalCase> {};

// history() handles 403 and 404 itself: it completes normally, removes what is held and stored for
// the channel, and leaves the failure on the session for others to read.
TEST_P(RefusedPage, DiscardsTheChannelAndCompletes) {
  Paging m;
  // Checked first, or the later check that the stored copy is gone could pass because none was
  // ever written.
  ASSERT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  m.rest.fail("GET", kMessages, GetParam().status, "refused");
  EXPECT_NO_THROW(await(m.msgs().history()));
  EXPECT_FALSE(m.msgs().messageCache().contains("c1"));
  EXPECT_TRUE(m.msgs().historyDiscarded("c1"));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  EXPECT_TRUE(m.s().session().failure().has_value());
}

INSTANTIATE_TEST_SUITE_P(HistoryPaging, RefusedPage,
                         ::testing::Values(RefusalCase{"forbidden", 403}, RefusalCase{"not_found", 404}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// Unlike 403 and 404, a 500 is thrown on to whoever awaits history(), and the held messages stay.
TEST(HistoryPaging, AServerErrorReachesTheCaller) {
  Paging m;
  m.rest.fail("GET", kMessages, 500, "internal");
  try {
    await(m.msgs().history());
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 500);
  }
  EXPECT_EQ(m.held("c1").size(), 50) << "nothing was thrown away";
}

// ---- context windows ---------------------------------------------------------------

const QString kContext = QStringLiteral("/channels/c1/messages/120/context");

// c1 opened around message 120: a window of 118..122 with more on both sides. Its end ids, 118 and
// 122, are the anchors of the next context requests.
struct Window : MessagingScene {
  Window() {
    rest.on("GET", kContext, Json{{"messages", list(118, 122)}, {"has_before", true}, {"has_after", true}});
    ChannelSelection around;
    around.aroundMessageId = QStringLiteral("120");
    await(nav().selectChannel(channel("c1"), around));
  }
};

TEST(HistoryPaging, AWindowPagesBothWaysAroundItsEnds) {
  Window m;
  ASSERT_TRUE(m.msgs().browsingMessageContext());
  EXPECT_TRUE(m.msgs().hasNewerContext());
  // This page says nothing of has_after, and the window's own flag must survive the merge, or the
  // later call for newer messages would send nothing.
  m.rest.on("GET", "/channels/c1/messages/118/context", Json{{"messages", list(110, 117)}, {"has_before", false}});
  await(m.msgs().history());
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages/118/context?direction=before"));
  EXPECT_EQ(m.ids(m.msgs().messages()).first(), QStringLiteral("110"));
  EXPECT_FALSE(m.msgs().messageContext()->hasBefore) << "the page's own flag";
  const int asked = m.rest.total();
  await(m.msgs().history());
  EXPECT_EQ(m.rest.total(), asked) << "nothing before any more";
  m.rest.on("GET", "/channels/c1/messages/122/context", Json{{"messages", list(123, 125)}, {"has_after", false}});
  await(m.msgs().history(true));
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages/122/context?direction=after"));
  EXPECT_EQ(m.ids(m.msgs().messages()).last(), QStringLiteral("125"));
  EXPECT_FALSE(m.msgs().hasNewerContext());
}

TEST(HistoryPaging, AWindowPageAfterTheWindowWasReplacedIsDropped) {
  Window m;
  m.rest.hold("GET", "/channels/c1/messages/118/context");
  m.rest.on("GET", "/channels/c1/messages/118/context", Json{{"messages", list(110, 117)}, {"has_before", false}});
  QCoro::Task<void> paging = m.msgs().history();
  ASSERT_TRUE(m.arrived("GET", "/channels/c1/messages/118/context"));
  // Another window of the same channel, held by value like the first.
  m.msgs().showMessageContext(MessageContextWindow(QStringLiteral("c1"), Json{{"messages", list(130, 131)}}));
  m.rest.release("GET", "/channels/c1/messages/118/context");
  await(std::move(paging));
  // Nothing of 110..117 was merged, though both windows belong to c1: comparing channel ids would
  // not be enough to tell that the page is late.
  EXPECT_EQ(m.ids(m.msgs().messages()), (QStringList{"130", "131"}));
}

TEST(HistoryPaging, NewerContextBelongsToTheOpenChannelOnly) {
  Window m;
  ASSERT_TRUE(m.msgs().hasNewerContext());
  // Moves the location to c2 first, so the window shown next belongs to a channel that is not
  // open. Its has_after is true, yet hasNewerContext() must stay false.
  m.nav()._restoreHistory(Location{m.channel("c2"), m.guild("g1"), QStringLiteral("chat")});
  m.msgs().showMessageContext(
      MessageContextWindow(QStringLiteral("c1"), Json{{"messages", list(118, 119)}, {"has_after", true}}));
  EXPECT_FALSE(m.msgs().browsingMessageContext());
  EXPECT_FALSE(m.msgs().hasNewerContext());
}

TEST(HistoryPaging, MessagesIsASnapshotNotTheStore) {
  Paging m;
  const QList<Message> shown = m.msgs().messages();
  m.msgs()._upsert(Message(message("150", "c1", "2", "2024-05-01T03:00:00Z")));
  EXPECT_EQ(shown.size(), 50) << "what a screen took does not change under it";
  EXPECT_EQ(m.msgs().messages().size(), 51);
}

TEST(HistoryPaging, AWindowWithoutThreadRepliesIsSharedNotCopied) {
  Window m;
  const QList<Message> shown = m.msgs().messages();
  EXPECT_EQ(m.ids(shown), (QStringList{"118", "119", "120", "121", "122"}));
  // Equal addresses prove that both lists share one buffer. constData() never detaches, while
  // data() on a non-const list could copy it and spoil the comparison.
  EXPECT_EQ(shown.constData(), m.msgs().messageContext()->messages.constData()) << "the window's own list";
}

TEST(HistoryPaging, AWindowLeavesItsThreadRepliesOut) {
  Window m;
  Json page = list(118, 122);
  // Indexes 1 and 3 are 119 and 121. Both name 118 as their root; 118 has no root id itself and so
  // stays visible.
  page[1]["thread_root_id"] = "118";
  page[3]["thread_root_id"] = "118";
  m.msgs().showMessageContext(MessageContextWindow(QStringLiteral("c1"), Json{{"messages", page}}));
  const QList<Message> shown = m.msgs().messages();
  EXPECT_EQ(m.ids(shown), (QStringList{"118", "120", "122"}));
  EXPECT_EQ(m.msgs().messageContext()->messages.size(), 5) << "the window keeps them";
}

}  // namespace paging_tests
}  // namespace kivora::test
