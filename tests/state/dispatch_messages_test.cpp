// Message, thread, reaction, library, typing and read-state events: what
// each payload changes in the held copies, and how it ends (signal, full
// notification or nothing).
#include <gtest/gtest.h>

#include <functional>

#include "state/desktop/desktop_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

QStringList idsOf(const QList<Message>& list) {
  QStringList out;
  for (const Message& m : list) out << m.id();
  return out;
}

struct MessageCase {
  const char* name;
  std::function<void(StateFixture&)> setup;
  std::vector<std::pair<const char*, Json>> events;
  const char* channel;  // whose copy and history are checked
  Json expectedFields;  // members of the channel copy after the events (null: absent)
  QStringList history;  // ids in that channel's history, in order
  int unreadSteps;
  int notifications;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageEvents : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageEvents, UpdatesHistoryAndUnreadMarksAndEndsAsExpected) {
  const MessageCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  if (c.setup) c.setup(h);
  h.resetCounts();
  for (const auto& [name, d] : c.events) h.send(name, d);
  h.frame();
  const Json copy = h.channelMap(QString::fromLatin1(c.channel));
  for (auto it = c.expectedFields.begin(); it != c.expectedFields.end(); ++it)
    EXPECT_EQ(field(copy, it.key()), it.value()) << it.key();
  EXPECT_EQ(idsOf(h.state->messages().messageCache().value(QString::fromLatin1(c.channel))), c.history);
  EXPECT_EQ(h.steps(h.state->unreadSignal()), c.unreadSteps);
  EXPECT_EQ(h.notifications, c.notifications);
  EXPECT_FALSE(h.state->messages().messageCache().contains(QString()))
      << "a message without id or channel is not stored";
}

void inactiveWindow(StateFixture& h) { h.state->desktop().setWindowFocus(false); }
// The open channel with two mentions not yet read, up to message 9.
void unreadFirstChannel(StateFixture& h) {
  h.state->community().editChannel(Json("c1"), [](Json& c) {
    c["unread"] = true;
    c["mention_count"] = 2;
    c["last_read_id"] = "9";
    return true;
  });
}
void heldTen(StateFixture& h) {
  h.state->messages()._upsert(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"content", "old"}})));
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, MessageEvents,
    ::testing::Values(
        MessageCase{"create_for_a_held_id_replaces_it",
                    heldTen,
                    {{"MESSAGE_CREATE", message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"content", "new"}})}},
                    "c1",
                    {{"unread", nullptr}},
                    {"10"},
                    0,
                    1},
        MessageCase{"create_in_the_open_channel_with_the_window_inactive",
                    inactiveWindow,
                    {{"MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z")}},
                    "c1",
                    {{"unread", true}, {"last_message_id", "11"}},
                    {"11"},
                    0,
                    1},
        MessageCase{"create_in_the_open_channel_in_view",
                    nullptr,
                    {{"MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z")}},
                    "c1",
                    {{"unread", nullptr}, {"last_message_id", "10"}},
                    {"11"},
                    0,
                    1},
        MessageCase{"create_in_the_open_channel_while_browsing_a_context_window",
                    [](StateFixture& h) { h.state->messages().beginMessageContext("c1", "10"); },
                    {{"MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z")}},
                    "c1",
                    {{"unread", true}},
                    {"11"},
                    0,
                    1},
        MessageCase{"create_in_the_open_channel_on_another_page",
                    [](StateFixture& h) { h.state->navigation().open(QStringLiteral("settings")); },
                    {{"MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z")}},
                    "c1",
                    {{"unread", true}},
                    {"11"},
                    0,
                    1},
        MessageCase{
            "mention_of_everyone_in_another_channel",
            nullptr,
            {{"MESSAGE_CREATE", message("21", "c2", "2", "2024-05-01T10:00:00Z", {{"mention_everyone", true}})}},
            "c2",
            {{"unread", true}, {"mention_count", 1}, {"last_message_id", "21"}},
            {"21"},
            1,
            0},
        MessageCase{"mention_written_in_the_content",
                    nullptr,
                    {{"MESSAGE_CREATE", message("21", "c2", "2", "2024-05-01T10:00:00Z", {{"content", "hey <@1>"}})},
                     {"MESSAGE_CREATE", message("22", "c2", "2", "2024-05-01T10:01:00Z", {{"content", "<@12>"}})}},
                    "c2",
                    {{"mention_count", 1}, {"last_message_id", "22"}},
                    {"21", "22"},
                    1,
                    0},
        MessageCase{"mention_in_the_list",
                    nullptr,
                    {{"MESSAGE_CREATE", message("21", "c2", "2", "2024-05-01T10:00:00Z", {{"mentions", {"1"}}})}},
                    "c2",
                    {{"mention_count", 1}},
                    {"21"},
                    1,
                    0},
        MessageCase{
            "own_message_from_another_device",
            nullptr,
            {{"MESSAGE_CREATE", message("21", "c2", "1", "2024-05-01T10:00:00Z", {{"mention_everyone", true}})}},
            "c2",
            {{"unread", nullptr}, {"mention_count", nullptr}, {"last_message_id", "20"}, {"last_read_id", "21"}},
            {"21"},
            1,
            0},
        MessageCase{"own_message_in_the_open_unread_channel_reads_it",
                    unreadFirstChannel,
                    {{"MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z")},
                     {"MESSAGE_CREATE", message("12", "c1", "1", "2024-05-01T10:01:00Z")}},
                    "c1",
                    {{"unread", false}, {"mention_count", 0}, {"last_read_id", "12"}},
                    {"11", "12"},
                    0,
                    1},
        MessageCase{"own_message_with_the_window_inactive_reads_the_channel",
                    [](StateFixture& h) {
                      unreadFirstChannel(h);
                      inactiveWindow(h);
                    },
                    {{"MESSAGE_CREATE", message("12", "c1", "1", "2024-05-01T10:01:00Z")}},
                    "c1",
                    {{"unread", false}, {"mention_count", 0}, {"last_read_id", "12"}},
                    {"12"},
                    0,
                    1},
        MessageCase{"another_persons_message_after_ones_own_is_unread_again",
                    inactiveWindow,
                    {{"MESSAGE_CREATE", message("12", "c1", "1", "2024-05-01T10:01:00Z")},
                     {"MESSAGE_CREATE", message("13", "c1", "2", "2024-05-01T10:02:00Z")}},
                    "c1",
                    {{"unread", true}, {"last_read_id", "12"}, {"last_message_id", "13"}},
                    {"12", "13"},
                    0,
                    1},
        MessageCase{"an_older_own_message_leaves_a_later_mark",
                    [](StateFixture& h) {
                      unreadFirstChannel(h);
                      h.state->community().editChannel(Json("c1"), [](Json& c) {
                        c["last_read_id"] = "30";
                        return true;
                      });
                    },
                    {{"MESSAGE_CREATE", message("12", "c1", "1", "2024-05-01T10:01:00Z")}},
                    "c1",
                    {{"unread", true}, {"mention_count", 2}, {"last_read_id", "30"}},
                    {"12"},
                    0,
                    1},
        MessageCase{
            "update_never_marks_unread",
            nullptr,
            {{"MESSAGE_UPDATE", message("21", "c2", "2", "2024-05-01T10:00:00Z", {{"mention_everyone", true}})}},
            "c2",
            {{"unread", nullptr}, {"mention_count", nullptr}},
            {"21"},
            1,
            0},
        MessageCase{"create_carrying_a_thread_root",
                    nullptr,
                    {{"MESSAGE_CREATE", message("21", "c2", "2", "2024-05-01T10:00:00Z", {{"thread_root_id", "20"}})}},
                    "c2",
                    {{"unread", nullptr}},
                    {},
                    0,
                    0},
        MessageCase{"direct_message",
                    nullptr,
                    {{"MESSAGE_CREATE", message("31", "d1", "2", "2024-05-01T10:00:00Z")}},
                    "d1",
                    {{"unread", true}, {"last_message_id", "31"}},
                    {"31"},
                    1,
                    0},
        MessageCase{"history_stays_in_time_order",
                    nullptr,
                    {{"MESSAGE_CREATE", message("23", "c2", "2", "2024-05-01T10:03:00Z")},
                     {"MESSAGE_CREATE", message("21", "c2", "2", "2024-05-01T10:01:00Z")},
                     {"MESSAGE_CREATE", message("22", "c2", "2", "2024-05-01T10:02:00Z")},
                     {"MESSAGE_UPDATE", message("21", "c2", "2", "2024-05-01T10:04:00Z")}},
                    "c2",
                    {{"last_message_id", "22"}},
                    {"22", "23", "21"},
                    1,
                    0},
        MessageCase{"message_with_a_mistyped_payload",
                    nullptr,
                    {{"MESSAGE_CREATE", Json::array({1, 2})}},
                    "c2",
                    {{"unread", nullptr}},
                    {},
                    1,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, MessageCreateStillReloadsTheUnreadSummaryForAHeldMessage) {
  FakeRest rest;
  StateFixture h({.guilds = true, .texts = true, .apiBase = rest.apiBase()});
  heldTen(h);
  h.send("MESSAGE_CREATE", message("10", "c1", "2", "2024-05-01T09:00:00Z"));
  h.send("MESSAGE_UPDATE", message("10", "c1", "2", "2024-05-01T09:00:00Z"));
  EXPECT_EQ(h.state->messages().messageCache().value("c1").size(), 1);
  EXPECT_EQ(h.state->messages().messageRevision(), 3);
  const QString summary = QStringLiteral("/users/@me/unread-summary");
  waitUntil([&] { return rest.count("GET", summary) >= 1 && !h.state->messages().loadingUnreadSummary(); }, 5000);
  EXPECT_EQ(rest.count("GET", summary), 1) << "the create reloads, the update does not";
}

// A long history is searched only for an id the session has seen before;
// every way a message can come back must still find its held copy.
TEST(Dispatcher, AMessageThatComesBackReplacesItsHeldCopyAmongMany) {
  StateFixture h({.guilds = true, .texts = true});
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::to_string(100 + i);
    const std::string at = "2024-05-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z";
    h.send("MESSAGE_CREATE", message(id.c_str(), "c2", "2", at.c_str()));
  }
  h.send("MESSAGE_UPDATE", message("105", "c2", "2", "2024-05-01T10:05:00Z", {{"content", "edited"}}));
  // The same id as a number: its text form is the held id's.
  h.send("MESSAGE_CREATE", message("", "c2", "2", "2024-05-01T10:06:00Z", {{"id", 106}, {"content", "again"}}));
  // A known id in another channel is that channel's own message.
  h.send("MESSAGE_CREATE", message("107", "c3", "2", "2024-05-01T10:07:00Z"));
  h.frame();
  const QList<Message> held = h.state->messages().messageCache().value(QStringLiteral("c2"));
  ASSERT_EQ(held.size(), 40);
  QStringList expected;
  for (int i = 0; i < 40; ++i) expected << QString::number(100 + i);
  EXPECT_EQ(idsOf(held), expected);
  EXPECT_EQ(held[5].content(), QStringLiteral("edited"));
  EXPECT_EQ(held[6].content(), QStringLiteral("again"));
  EXPECT_TRUE(field(held[6].json(), "id").is_number()) << "the newer copy, as it came";
  EXPECT_EQ(idsOf(h.state->messages().messageCache().value(QStringLiteral("c3"))), QStringList{"107"});
  EXPECT_EQ(h.state->messages().messageCache().value(QStringLiteral("c2")).size(), 40);
}

struct UnreadReloadCase {
  const char* name;
  std::vector<int> bursts;  // messages created between two frames
};

void PrintTo(const UnreadReloadCase& c, std::ostream* os) { *os << c.name; }

class UnreadReloads : public ::testing::TestWithParam<UnreadReloadCase> {};

// The first message of a frame starts the reload at once; the rest of the
// burst makes one more start at the flush, after the last of them.
// Each reload is counted by its request: between the steps the running
// reload is let finish, so a start made meanwhile would show as one more.
TEST_P(UnreadReloads, StartOnTheFirstMessageAndOnceMoreAfterTheBurst) {
  FakeRest rest;
  StateFixture h({.guilds = true, .texts = true, .apiBase = rest.apiBase()});
  h.resetCounts();
  const QString summary = QStringLiteral("/users/@me/unread-summary");
  auto reloads = [&](int expected) {
    waitUntil([&] { return rest.count("GET", summary) >= expected && !h.state->messages().loadingUnreadSummary(); },
              5000);
    return rest.count("GET", summary);
  };
  int expected = 0;
  int id = 100;
  for (int size : GetParam().bursts) {
    for (int i = 0; i < size; ++i) {
      const std::string messageId = std::to_string(++id);
      h.send("MESSAGE_CREATE", message(messageId.c_str(), i % 2 ? "c1" : "c2", "2", "2024-05-01T10:00:00Z"));
      // Waiting runs no frame: the rest of the burst is still this frame's.
      if (i == 0) {
        ++expected;
        EXPECT_EQ(reloads(expected), expected) << "the first message of a frame starts one at once";
      }
    }
    EXPECT_EQ(reloads(expected), expected) << "nothing more before the frame";
    h.frame();
    if (size > 1) ++expected;
    EXPECT_EQ(reloads(expected), expected) << "after a burst of " << size;
  }
  h.frame();
  EXPECT_EQ(reloads(expected), expected) << "an idle frame starts nothing";
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, UnreadReloads,
                         ::testing::Values(UnreadReloadCase{"one_message", {1}}, UnreadReloadCase{"a_burst", {5}},
                                           UnreadReloadCase{"one_message_per_frame", {1, 1, 1}},
                                           UnreadReloadCase{"bursts_and_single_messages", {3, 1, 2, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HolderCase {
  const char* name;
  std::function<void(StateFixture&)> open;  // null: guild "g1" and channel "c1" stay open
  const char* channel;                      // where the message goes
  // Keeps a record of that channel outside the state before the event and
  // returns how to read its "unread" afterwards; null keeps nothing.
  std::function<std::function<bool()>(StateFixture&)> keep;
};

void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }

class UnreadMarkHolders : public ::testing::TestWithParam<HolderCase> {};

// The listed copy, and the open guild and channel that share it, take the
// mark; a record kept anywhere else keeps the map it had.
TEST_P(UnreadMarkHolders, ReachTheStateButNoRecordKeptElsewhere) {
  const HolderCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  if (c.open) c.open(h);
  h.state->desktop().setWindowFocus(false);
  const QString channelId = QString::fromLatin1(c.channel);
  const std::function<bool()> keptUnread = c.keep ? c.keep(h) : std::function<bool()>();
  h.send("MESSAGE_CREATE", message("31", c.channel, "2", "2024-05-01T10:00:00Z"));
  h.frame();
  EXPECT_TRUE(isTrue(h.channelMap(channelId), "unread"));
  EXPECT_EQ(stringAt(h.channelMap(channelId), "last_message_id"), QStringLiteral("31"));
  const std::optional<Channel> openChannel = h.state->navigation().channel();
  if (openChannel && openChannel->id() == channelId) {
    EXPECT_TRUE(openChannel->unread());
  }
  if (h.state->navigation().guild()) {
    for (const Channel& open : h.state->navigation().guild()->channels())
      if (open.id() == channelId) {
        EXPECT_TRUE(open.unread()) << "the open guild follows its listed record";
      }
    EXPECT_EQ(&h.state->navigation().guild()->json(), &h.state->community().guilds()[0].json())
        << "the open guild still shares the listed map";
  }
  if (keptUnread) {
    EXPECT_FALSE(keptUnread());
  }
}

Guild firstGuild(StateFixture& h) { return h.state->community().guilds()[0]; }

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, UnreadMarkHolders,
    ::testing::Values(HolderCase{"open_channel", nullptr, "c1", nullptr},
                      HolderCase{"other_channel_of_the_open_guild", nullptr, "c2", nullptr},
                      HolderCase{"guild_record_kept_elsewhere", nullptr, "c2",
                                 [](StateFixture& h) -> std::function<bool()> {
                                   const Guild kept = firstGuild(h);
                                   return [kept] { return kept.channels()[1].unread(); };
                                 }},
                      HolderCase{"open_channel_record_kept_elsewhere", nullptr, "c1",
                                 [](StateFixture& h) -> std::function<bool()> {
                                   const Channel kept = *h.state->navigation().channel();
                                   return [kept] { return kept.unread(); };
                                 }},
                      HolderCase{"guild_list_kept_elsewhere", nullptr, "c2",
                                 [](StateFixture& h) -> std::function<bool()> {
                                   const QList<Guild> kept = h.state->community().guilds();
                                   return [kept] { return kept[0].channels()[1].unread(); };
                                 }},
                      HolderCase{"open_direct_message", [](StateFixture& h) { h.openDm(0); }, "d1", nullptr},
                      HolderCase{"direct_message_kept_elsewhere", [](StateFixture& h) { h.openDm(0); }, "d1",
                                 [](StateFixture& h) -> std::function<bool()> {
                                   const Channel kept = h.state->community().dms()[0];
                                   return [kept] { return kept.unread(); };
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReactionCase {
  const char* name;
  Json held;  // the message's "reactions" before
  const char* event;
  const char* emoji;
  const char* userId;
  Json expected;
};

void PrintTo(const ReactionCase& c, std::ostream* os) { *os << c.name; }

class Reactions : public ::testing::TestWithParam<ReactionCase> {};

TEST_P(Reactions, AdjustTheCountsOfTheHeldMessage) {
  const ReactionCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  h.state->messages()._upsert(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"reactions", c.held}})));
  const qint64 revision = h.state->messages().messageRevision();
  h.resetCounts();
  h.send(c.event, {{"channel_id", "c1"}, {"message_id", "10"}, {"emoji", c.emoji}, {"user_id", c.userId}});
  h.frame();
  EXPECT_EQ(field(h.state->messages().messageCache().value("c1").first().json(), "reactions"), c.expected);
  EXPECT_EQ(h.state->messages().messageRevision(), revision + 1);
  EXPECT_EQ(h.notifications, 1);
}

const Json kOneThumb = Json::array({{{"emoji", "+1"}, {"count", 1}, {"me", true}}});

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, Reactions,
    ::testing::Values(
        ReactionCase{"first_reaction_by_me", nullptr, "REACTION_ADD", "+1", "1", kOneThumb},
        ReactionCase{"another_user_adds_to_a_listed_emoji", kOneThumb, "REACTION_ADD", "+1", "2",
                     Json::array({{{"emoji", "+1"}, {"count", 2}, {"me", true}}})},
        ReactionCase{"removal_to_zero_drops_it", kOneThumb, "REACTION_REMOVE", "+1", "1", Json::array()},
        ReactionCase{"removal_of_an_unlisted_emoji", kOneThumb, "REACTION_REMOVE", "heart", "1", kOneThumb},
        ReactionCase{"my_removal_clears_me", Json::array({{{"emoji", "+1"}, {"count", 3}, {"me", true}}}),
                     "REACTION_REMOVE", "+1", "1", Json::array({{{"emoji", "+1"}, {"count", 2}, {"me", false}}})},
        ReactionCase{"a_count_of_another_kind_reads_as_zero", Json::array({{{"emoji", "+1"}, {"count", "many"}}}),
                     "REACTION_ADD", "+1", "2", Json::array({{{"emoji", "+1"}, {"count", 1}}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, ReactionOnAMessageThatIsNotHeldOnlyRunsTheClosingSteps) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  h.send("REACTION_ADD", {{"channel_id", "c1"}, {"message_id", "404"}, {"emoji", "+1"}, {"user_id", "2"}});
  h.frame();
  EXPECT_TRUE(h.state->messages().messageCache().isEmpty());
  EXPECT_EQ(h.notifications, 1);
}

struct ReadCase {
  const char* name;
  Json copy;   // "last_read_id" and "last_message_id" of c2 before
  Json event;  // "last_read_id" and "mention_count"
  Json expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadStates : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadStates, MoveTheMarkerForwardOnly) {
  const ReadCase& c = GetParam();
  FakeRest rest;
  const QString summary = QStringLiteral("/users/@me/unread-summary");
  // The reload's answer would bring the summary back before it is looked at.
  rest.hold("GET", summary);
  StateFixture h({.guilds = true, .texts = true, .apiBase = rest.apiBase()});
  {
    QList<Guild> guilds = h.state->community().guilds();
    Json g = guilds[0].json();
    for (auto it = c.copy.begin(); it != c.copy.end(); ++it) g["channels"][1][it.key()] = it.value();
    guilds[0] = Guild(g);
    h.state->community().setGuilds(std::move(guilds));
  }
  h.state->messages().setUnreadSummary(Json{{"badge_count", 1}});
  h.resetCounts();
  Json d = c.event;
  d["channel_id"] = "c2";
  h.send("READ_STATE_UPDATE", d);
  h.frame();
  const Json copy = h.channelMap("c2");
  for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
    EXPECT_EQ(field(copy, it.key()), it.value()) << it.key();
  EXPECT_FALSE(h.state->messages().unreadSummary().has_value());
  EXPECT_EQ(h.steps(h.state->unreadSignal()), 1);
  EXPECT_EQ(h.notifications, 1);
  EXPECT_EQ(h.state->messages().channelRevision("c2"), 1);
  waitUntil([&] { return rest.waiting("GET", summary) >= 1; }, 5000);
  EXPECT_EQ(rest.count("GET", summary), 1);
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, ReadStates,
                         ::testing::Values(ReadCase{"newer_marker_with_newer_messages",
                                                    {{"last_read_id", "15"}, {"last_message_id", "20"}},
                                                    {{"last_read_id", "18"}, {"mention_count", 2}},
                                                    {{"last_read_id", "18"}, {"unread", true}, {"mention_count", 2}}},
                                           ReadCase{"marker_at_the_last_message",
                                                    {{"last_read_id", "15"}, {"last_message_id", "20"}},
                                                    {{"last_read_id", "20"}, {"mention_count", 0}},
                                                    {{"unread", false}, {"last_read_id", "20"}}},
                                           ReadCase{
                                               "older_marker_is_ignored",
                                               {{"last_read_id", "15"}, {"last_message_id", "20"}, {"unread", true}},
                                               {{"last_read_id", "12"}, {"mention_count", 0}},
                                               {{"last_read_id", "15"}, {"unread", true}}},
                                           ReadCase{"ids_compare_as_numbers",
                                                    {{"last_read_id", "999"}, {"last_message_id", "1001"}},
                                                    {{"last_read_id", "1000"}, {"mention_count", 0}},
                                                    {{"last_read_id", "1000"}, {"unread", true}}},
                                           ReadCase{"null_mentions_read_as_zero",
                                                    {{"last_read_id", nullptr}, {"last_message_id", "20"}},
                                                    {{"last_read_id", "20"}, {"mention_count", nullptr}},
                                                    {{"mention_count", 0}, {"unread", false}}},
                                           ReadCase{"channel_without_messages",
                                                    {{"last_message_id", nullptr}},
                                                    {{"last_read_id", "5"}},
                                                    {{"unread", false}, {"last_read_id", "5"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, MessageDeleteRemovesEveryHeldCopy) {
  StateFixture h({.guilds = true, .texts = true});
  h.state->messages()._upsert(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z")));
  h.state->messages()._upsert(Message(message("11", "c1", "2", "2024-05-01T09:01:00Z")));
  h.state->messages().beginMessageContext("c1", "10");
  h.state->messages().showMessageContext(
      MessageContextWindow("c1", Json{{"messages", Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")})}}));
  h.state->community().setActiveThread(
      std::make_shared<ThreadConversation>(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z"))));
  h.send("MESSAGE_DELETE", {{"id", "10"}, {"channel_id", "c1"}});
  EXPECT_EQ(idsOf(h.state->messages().messageCache().value("c1")), QStringList{"11"});
  EXPECT_TRUE(h.state->messages().messageContext()->messages.isEmpty());
  EXPECT_FALSE(h.state->messages().jumpMessageId().has_value());
  EXPECT_EQ(h.state->community()._activeThread(), nullptr);
}

TEST(Dispatcher, ThreadEventsReachOnlyTheOpenThread) {
  StateFixture h({.guilds = true, .texts = true});
  h.state->community().setActiveThread(
      std::make_shared<ThreadConversation>(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z"))));
  struct Step {
    const char* event;
    Json d;
    QStringList replies;
    int notifications;
  };
  const std::vector<Step> steps = {
      {"THREAD_MESSAGE_CREATE",
       message("12", "c1", "2", "2024-05-01T09:02:00Z", {{"thread_root_id", "10"}}),
       {"12"},
       1},
      {"THREAD_MESSAGE_CREATE",
       message("11", "c1", "3", "2024-05-01T09:01:00Z", {{"thread_root_id", "10"}}),
       {"11", "12"},
       1},
      {"THREAD_MESSAGE_CREATE",
       message("13", "c1", "3", "2024-05-01T09:03:00Z", {{"thread_root_id", "99"}}),
       {"11", "12"},
       0},
      {"THREAD_MESSAGE_CREATE", message("14", "c1", "3", "2024-05-01T09:03:00Z"), {"11", "12"}, 0},
      {"THREAD_MESSAGE_DELETE", {{"id", "11"}, {"channel_id", "c1"}, {"thread_root_id", "10"}}, {"12"}, 1},
      {"THREAD_MESSAGE_DELETE", {{"id", "11"}, {"channel_id", "c1"}, {"thread_root_id", "10"}}, {"12"}, 0},
      {"THREAD_MESSAGE_DELETE", {{"id", "12"}, {"channel_id", "c1"}, {"thread_root_id", 10}}, {"12"}, 0},
  };
  for (const Step& s : steps) {
    h.resetCounts();
    h.send(s.event, s.d);
    h.frame();
    EXPECT_EQ(idsOf(h.state->community()._activeThread()->replies), s.replies) << s.event << " " << s.d.dump();
    EXPECT_EQ(h.notifications, s.notifications) << s.event << " " << s.d.dump();
  }
  EXPECT_TRUE(h.state->messages().messageCache().isEmpty()) << "replies never enter the channel's history";
}

TEST(Dispatcher, TypingPeopleLapseSevenSecondsAfterTheirLastReport) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}, {"display_name", "Marina"}, {"estilo_id", 7}});
  h.clock.advance(4000);
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}});
  EXPECT_EQ(h.state->community().typingPeople().value("2").displayName, QStringLiteral("2"));
  h.clock.advance(6900);
  EXPECT_TRUE(h.state->community().typingPeople().contains("2"));
  const int before = h.steps(h.state->typingSignal());
  h.clock.advance(100);
  EXPECT_FALSE(h.state->community().typingPeople().contains("2"));
  h.frame();
  EXPECT_EQ(h.steps(h.state->typingSignal()), before + 1);
  EXPECT_EQ(h.notifications, 0);
}

TEST(Dispatcher, TypingStyleUpdateDropsThePersonAndTheStyleCache) {
  StateFixture h({.guilds = true, .texts = true});
  h.useTypingStyle();
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}, {"estilo_id", "fire"}});
  EXPECT_EQ(h.state->community().typingPeople().value("2").estiloId, QStringLiteral("fire"));
  h.resetCounts();
  h.send("TYPING_STYLE_UPDATE", {{"user_id", "2"}});
  h.frame();
  EXPECT_TRUE(h.state->community().typingPeople().isEmpty());
  EXPECT_EQ(h.styleInvalidations, 1);
  EXPECT_EQ(h.steps(h.state->typingSignal()), 1);
  EXPECT_EQ(h.notifications, 0);
}

struct LibraryCase {
  const char* name;
  Json d;
  Json expectedLibrary;
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class LibraryItems : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryItems, RefreshTheItemOfMatchingMessages) {
  StateFixture h({.guilds = true, .texts = true});
  const Json held = {{"id", "L1"}, {"name", "clip"}};
  h.state->messages()._upsert(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"library", held}})));
  h.state->messages().beginMessageContext("c1", "10");
  h.state->messages().showMessageContext(MessageContextWindow(
      "c1", Json{{"messages", Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"library", held}})})}}));
  h.send("LIBRARY_ITEM_UPDATE", GetParam().d);
  const MessagesArea& messages = h.state->messages();
  EXPECT_EQ(field(messages.messageCache().value("c1").first().json(), "library"), GetParam().expectedLibrary);
  EXPECT_EQ(field(messages.messageContext()->messages.first().json(), "library"), GetParam().expectedLibrary);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, LibraryItems,
    ::testing::Values(
        LibraryCase{"withdrawn_without_a_library",
                    {{"channel_id", "c1"}, {"library_id", "L1"}},
                    {{"id", "L1"}, {"name", "clip"}, {"unavailable", true}}},
        LibraryCase{"replaced",
                    {{"channel_id", "c1"}, {"library_id", "L1"}, {"library", {{"id", "L1"}, {"name", "new"}}}},
                    {{"id", "L1"}, {"name", "new"}}},
        LibraryCase{"other_item", {{"channel_id", "c1"}, {"library_id", "L2"}}, {{"id", "L1"}, {"name", "clip"}}},
        LibraryCase{"other_channel", {{"channel_id", "c2"}, {"library_id", "L1"}}, {{"id", "L1"}, {"name", "clip"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CacheCase {
  const char* name;
  int messages;
  bool streamer;
  int stored;  // -1: nothing stored
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class HistoryCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(HistoryCache, KeepsTheNewestFiftyOfAChannelOncePerFrame) {
  const CacheCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  h.usePreferences();
  putSetting(*h.state, "streamer_mode", c.streamer);
  for (int i = 0; i < c.messages; ++i) {
    const std::string at = QDateTime::fromSecsSinceEpoch(1714550400 + i, Qt::UTC).toString(Qt::ISODate).toStdString();
    h.send("MESSAGE_CREATE", message(std::to_string(100 + i).c_str(), "c2", "2", at.c_str()));
  }
  EXPECT_FALSE(h.state->preferences()->contains("messages.1.c2")) << "written at the frame, not per event";
  h.frame();
  const Json stored = h.state->preferences()->getJson("messages.1.c2");
  if (c.stored < 0) {
    EXPECT_TRUE(stored.is_null());
    return;
  }
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(int(stored.size()), c.stored);
  EXPECT_EQ(stored.back()["id"], std::to_string(100 + c.messages - 1));
  EXPECT_EQ(stored.front()["id"], std::to_string(100 + c.messages - c.stored));
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, HistoryCache,
                         ::testing::Values(CacheCase{"one", 1, false, 1}, CacheCase{"fifty", 50, false, 50},
                                           CacheCase{"fifty_one", 51, false, 50},
                                           CacheCase{"streamer_mode", 3, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
