// The window of messages around a linked one at its edges: an empty reply,
// flags that are not the boolean true, a message of another channel
// refused by the constructor and by an extension (which then changes
// nothing), updates of another channel's or an unknown message, and pages
// merged in id order with the held copies winning.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/format_error.h"
#include "state/messages/message_context_window.h"

namespace kivora::test {
namespace {

// Builds small message pages as Json and checks how a MessageContextWindow holds them once
// constructed, extended and updated. windowMessage makes a record, windowPage wraps records with
// optional flags, and windowIds reads the ids back in the window's order. Two parameterised suites
// run one body over a table, for the reply flags and for the ways a page can lie against the held
// messages; the plain tests cover refusal, update and merging. Every window here is for channel
// 12, so a record with another channel_id, or with none because a null channel was passed, is the
// foreign case.
Json windowMessage(const char* id, const char* channel = "12", const char* content = "x") {
  Json m = {{"id", id}, {"content", content}};
  if (channel) m["channel_id"] = channel;
  return m;
}

// The flags object becomes the page itself, so has_before and has_after end up beside messages.
// With no records the page still carries an empty array, which the extension suite fills
// afterwards.
Json windowPage(std::initializer_list<Json> messages, Json flags = Json::object()) {
  Json p = flags;
  p["messages"] = Json::array();
  for (const Json& m : messages) p["messages"].push_back(m);
  return p;
}

QStringList windowIds(const MessageContextWindow& w) {
  QStringList out;
  for (const Message& m : w.messages) out << m.id();
  return out;
}

struct WindowFlagCase {
  const char* name;
  Json reply;
  bool before;
  bool after;
};

class MessageContextWindowFlags : public ::testing::TestWithParam<WindowFlagCase> {};

TEST_P(MessageContextWindowFlags, OnlyTheBooleanTrueCounts) {
  // These replies carry no messages, so only the flags are in play. BooleanTrue gives the two
  // flags different values, which would expose has_before and has_after being swapped.
  const MessageContextWindow w(QStringLiteral("12"), GetParam().reply);
  EXPECT_EQ(w.hasBefore, GetParam().before);
  EXPECT_EQ(w.hasAfter, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MessageContextWindowFlags,
    ::testing::Values(WindowFlagCase{"EmptyReply", Json::object(), false, false},
                      WindowFlagCase{"TextTrue", Json{{"has_before", "true"}, {"has_after", "true"}}, false, false},
                      WindowFlagCase{"NumberOne", Json{{"has_before", 1}, {"has_after", 1}}, false, false},
                      WindowFlagCase{"Null", Json{{"has_before", nullptr}, {"has_after", nullptr}}, false, false},
                      WindowFlagCase{"BooleanTrue", Json{{"has_before", true}, {"has_after", false}}, true, false}),
    [](const ::testing::TestParamInfo<WindowFlagCase>& info) { return std::string(info.param.name); });

TEST(MessageContextWindow, AnEmptyReplyIsAnEmptyWindow) {
  const MessageContextWindow w(QStringLiteral("12"), Json::object());
  EXPECT_TRUE(w.messages.isEmpty());
  EXPECT_EQ(w.channelId, QStringLiteral("12"));
  // The key is present but holds a text: this must read as an empty window and not throw, unlike a
  // message of another channel.
  const MessageContextWindow notAList(QStringLiteral("12"), Json{{"messages", "none"}});
  EXPECT_TRUE(notAList.messages.isEmpty()) << "anything but a list reads as none";
}

TEST(MessageContextWindow, TheConstructorRefusesAMessageOfAnotherChannel) {
  // The first page puts a good record ahead of one without channel_id, so the check has to go past
  // the first record and treat a missing channel like a wrong one. The second holds a single
  // record of channel 13.
  for (const Json& reply :
       {windowPage({windowMessage("1"), windowMessage("2", nullptr)}), windowPage({windowMessage("1", "13")})}) {
    try {
      MessageContextWindow w(QStringLiteral("12"), reply);
      ADD_FAILURE() << "no error for " << reply.dump();
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "message context channel");
    }
  }
}

TEST(MessageContextWindow, AnExtensionThatThrowsChangesNothing) {
  // The window starts with has_before true and has_after false, the opposite of what the refused
  // page carries, so taking over either flag would show.
  MessageContextWindow w(QStringLiteral("12"),
                         windowPage({windowMessage("5"), windowMessage("6")}, Json{{"has_before", true}}));
  const QStringList before = windowIds(w);
  // Both directions are tried because each one applies a different flag: false concerns
  // has_before, true has_after.
  for (const bool newer : {false, true}) {
    try {
      // The good message 3 comes before the foreign 4, so an extension that added records while
      // still checking them would leave 3 behind.
      w.extend(
          windowPage({windowMessage("3"), windowMessage("4", "99")}, Json{{"has_before", false}, {"has_after", true}}),
          newer);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "message context channel");
    }
    EXPECT_EQ(windowIds(w), before);
    EXPECT_TRUE(w.hasBefore);
    EXPECT_FALSE(w.hasAfter);
  }
  // The refused windowPage's good message was not remembered as held either.
  w.extend(windowPage({windowMessage("3")}), false);
  // Had the refused calls marked 3 as held, this page would be skipped as a duplicate and the ids
  // would stay 5, 6.
  EXPECT_EQ(windowIds(w), (QStringList{"3", "5", "6"}));
}

TEST(MessageContextWindow, UpdatesOfAnotherChannelOrAnUnknownIdChangeNothing) {
  MessageContextWindow w(QStringLiteral("12"), windowPage({windowMessage("5", "12", "held")}));
  // This has the held id 5 but channel 13, so a matching id is not enough; the next has the right
  // channel but id 7, which must not be added.
  w.update(Message(windowMessage("5", "13", "other channel")));
  w.update(Message(windowMessage("7", "12", "unknown")));
  ASSERT_EQ(w.messages.size(), 1);
  EXPECT_EQ(w.messages[0].content(), QStringLiteral("held"));
  w.update(Message(windowMessage("5", "12", "edited")));
  EXPECT_EQ(w.messages[0].content(), QStringLiteral("edited")) << "its own message is replaced in place";
}

TEST(MessageContextWindow, PagesMergeInIdOrderAndHeldCopiesWin) {
  MessageContextWindow w(QStringLiteral("12"), windowPage({windowMessage("10", "12", "held"), windowMessage("100")}));
  // Order goes by the ids' numeric value, since as plain text "1000" would sort before "9". The 9
  // lands in front of the held 10 although the page is a newer one: the direction chooses the
  // flag, not the place.
  w.extend(windowPage({windowMessage("9"), windowMessage("10", "12", "windowPage copy"), windowMessage("1000")},
                      Json{{"has_after", true}}),
           true);
  EXPECT_EQ(windowIds(w), (QStringList{"9", "10", "100", "1000"}));
  EXPECT_EQ(w.messages[1].content(), QStringLiteral("held"));
  EXPECT_TRUE(w.hasAfter);
  EXPECT_FALSE(w.hasBefore) << "a newer windowPage changes has_after only";
  // This page is unsorted, and as an older one it still brings ids above every held one. The
  // twenty-digit id is beyond the signed 64-bit maximum, 9223372036854775807, so a comparison
  // through qint64 would misplace it, while plain text order would put it before the
  // nineteen-digit one.
  w.extend(windowPage({windowMessage("12345678901234567890"), windowMessage("1234567890123456789"), windowMessage("8")},
                      Json{{"has_before", true}}),
           false);
  EXPECT_EQ(windowIds(w), (QStringList{"8", "9", "10", "100", "1000", "1234567890123456789", "12345678901234567890"}));
  EXPECT_TRUE(w.hasBefore);
  EXPECT_TRUE(w.hasAfter) << "an older windowPage changes has_before only";
}

// The ids in page stand in the order they are delivered, and expected is the whole window after
// merging them with the held 20, 30 and 40.
struct WindowExtendCase {
  const char* name;
  std::vector<const char*> page;
  bool newer;
  QStringList expected;
};

class MessageContextWindowExtend : public ::testing::TestWithParam<WindowExtendCase> {};

// A page wholly older, wholly newer, or interleaved with the held messages
// (each takes its own way in): id order holds and the held records stay.
TEST_P(MessageContextWindowExtend, KeepsIdOrderAndTheHeldRecords) {
  const WindowExtendCase& k = GetParam();
  MessageContextWindow w(QStringLiteral("12"),
                         windowPage({windowMessage("20", "12", "held"), windowMessage("30", "12", "held"),
                                     windowMessage("40", "12", "held")}));
  // Keeps the addresses of the Json records, not of the Message objects, which the list may move
  // as it grows.
  std::vector<const Json*> held;
  for (const Message& m : w.messages) held.push_back(&m.json());
  Json page = windowPage({});
  for (const char* id : k.page) page["messages"].push_back(windowMessage(id, "12", "page"));
  w.extend(page, k.newer);
  // In NewerFromTheLastOn the page brings 40 and 41; 40 is held already, so only 41 is added and
  // the window has four ids, not five.
  EXPECT_EQ(windowIds(w), k.expected);
  // Counts the records found again by address. In OlderTouchingTheFirst, replacing the held 20
  // with the page's would leave the ids right but bring this count down to 2.
  int kept = 0;
  for (const Message& m : w.messages)
    if (std::find(held.begin(), held.end(), &m.json()) != held.end()) ++kept;
  EXPECT_EQ(kept, 3) << "the held messages are the same records, not copies of the page";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MessageContextWindowExtend,
    ::testing::Values(
        WindowExtendCase{"OlderAbove", {"12", "5", "19"}, false, {"5", "12", "19", "20", "30", "40"}},
        WindowExtendCase{"NewerBelow", {"41", "50", "45"}, true, {"20", "30", "40", "41", "45", "50"}},
        WindowExtendCase{"NewerFromTheLastOn", {"40", "41"}, true, {"20", "30", "40", "41"}},
        WindowExtendCase{"Interleaved", {"25", "10", "35", "50"}, false, {"10", "20", "25", "30", "35", "40", "50"}},
        WindowExtendCase{"OlderTouchingTheFirst", {"20", "15"}, false, {"15", "20", "30", "40"}}),
    [](const ::testing::TestParamInfo<WindowExtendCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
