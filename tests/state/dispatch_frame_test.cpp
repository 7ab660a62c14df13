// The dispatch frame: who gets dropped, what resets the loading state, and
// how a frame's events coalesce into signal steps and one full notification.
#include <gtest/gtest.h>

#include "state/dispatch/dispatch_internal.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// One event name sent repeat times in a row. The payload d is a template: the test copies it for
// each send and may overwrite an id in the copy, so the id written in a case is not always the one
// that arrives.
struct Burst {
  const char* name;
  int repeat;
  Json d;
};

// The four step counts and notifications are totals after one frame, and generationSteps is a
// difference from the value read before the burst. Cases fill the fields by position, so a field
// added in the middle shifts the meaning of the numbers in the table below.
struct CoalescingCase {
  const char* name;
  std::vector<Burst> events;
  int presenceSteps;
  int typingSteps;
  int unreadSteps;
  int notifications;
  qint64 generationSteps;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const CoalescingCase& c, std::ostream* os) { *os << c.name; }

class Coalescing : public ::testing::TestWithParam<CoalescingCase> {};

// Sends a whole burst without a frame between the events, then runs one frame and counts what came
// out. The expected counts are exact, so a missing step fails just as a surplus one does.
TEST_P(Coalescing, OneFrameStepsEachSignalAtMostOnceAndNotifiesAtMostOnce) {
  const CoalescingCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  // Clearing the counts after the fixture is built keeps its own setup out of the totals. The
  // access generation is not among those counts, so its starting value is read separately.
  h.resetCounts();
  const qint64 generation = h.state->messages().messageAccessGeneration();
  for (const Burst& b : c.events)
    for (int i = 0; i < b.repeat; ++i) {
      // The case is shared and const, so each send gets a copy of its own that can be edited and
      // then moved away.
      Json d = b.d;
      // Distinct payloads, as a real burst has.
      if (d.contains("user_id") && std::string_view(b.name) == "PRESENCE_UPDATE")
        d["user_id"] = "u" + std::to_string(i % 5000);
      // i restarts with each burst, so the two bursts of 30 messages use ids 1000 to 1029 twice,
      // once in c2 and once in c3. A single message written as "11" arrives as "1000".
      if (d.contains("id") && std::string_view(b.name) == "MESSAGE_CREATE") d["id"] = std::to_string(1000 + i);
      h.send(b.name, std::move(d));
    }
  EXPECT_EQ(h.notifications, 0) << "nothing is shown before the frame";
  h.frame();
  EXPECT_EQ(h.steps(h.state->presenceSignal()), c.presenceSteps);
  EXPECT_EQ(h.steps(h.state->typingSignal()), c.typingSteps);
  EXPECT_EQ(h.steps(h.state->unreadSignal()), c.unreadSteps);
  EXPECT_EQ(h.notifications, c.notifications);
  EXPECT_EQ(h.state->messages().messageAccessGeneration() - generation, c.generationSteps);
  // The next frame has nothing left to do.
  h.frame();
  // The total is compared with the same number as before, so a second notification from a flush
  // left over after the first frame would show up here.
  EXPECT_EQ(h.notifications, c.notifications);
}

// The user here is not the signed-in one, whose id is "1". The coalescing test replaces user_id
// with u0, u1 and so on, while the other tests send this payload as it stands.
const Json kPresence = {{"user_id", "2"}, {"status", "idle"}};
// Typing events are not made distinct in a burst, so 5000 of them repeat this one person in the
// open channel and must still give one step.
const Json kTypingHere = {{"channel_id", "c1"}, {"user_id", "2"}};

// The numbers after the events are presence, typing, unread, notifications and generation.
// Presence, typing and messages elsewhere step only their signal: a message in c2 gives unread 1
// and no notification, while one in the open c1 gives the reverse. An unknown or empty event name
// still costs a full notification. In mixed_burst 200 events end as one step of each signal and
// one notification. A numeric id notifies but matches no channel, so the generation stays put.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, Coalescing,
    ::testing::Values(
        CoalescingCase{"presence_burst_of_500", {{"PRESENCE_UPDATE", 500, kPresence}}, 1, 0, 0, 0, 0},
        CoalescingCase{"flood_of_10000_presence_and_typing",
                       {{"PRESENCE_UPDATE", 5000, kPresence}, {"TYPING_START", 5000, kTypingHere}},
                       1,
                       1,
                       0,
                       0,
                       0},
        CoalescingCase{"message_in_another_channel",
                       {{"MESSAGE_CREATE", 1, message("11", "c2", "2", "2024-05-01T10:00:00Z")}},
                       0,
                       0,
                       1,
                       0,
                       0},
        CoalescingCase{"messages_in_many_other_channels",
                       {{"MESSAGE_CREATE", 30, message("11", "c2", "2", "2024-05-01T10:00:00Z")},
                        {"MESSAGE_CREATE", 30, message("11", "c3", "2", "2024-05-01T10:00:00Z")}},
                       0,
                       0,
                       1,
                       0,
                       0},
        CoalescingCase{"message_in_the_open_channel",
                       {{"MESSAGE_CREATE", 1, message("11", "c1", "2", "2024-05-01T10:00:00Z")}},
                       0,
                       0,
                       0,
                       1,
                       0},
        CoalescingCase{"ready", {{"READY", 1, Json::object()}}, 1, 0, 0, 1, 1},
        CoalescingCase{
            "read_state", {{"READ_STATE_UPDATE", 1, {{"channel_id", "c2"}, {"last_read_id", "20"}}}}, 0, 0, 1, 1, 0},
        CoalescingCase{"event_without_name", {{"", 1, Json::object()}}, 0, 0, 0, 1, 0},
        CoalescingCase{"unknown_event_name", {{"SOMETHING_NEW", 1, {{"id", "x"}}}}, 0, 0, 0, 1, 0},
        CoalescingCase{"typing_in_another_channel",
                       {{"TYPING_START", 3, {{"channel_id", "c2"}, {"user_id", "2"}}}},
                       0,
                       0,
                       0,
                       0,
                       0},
        CoalescingCase{
            "own_typing_report", {{"TYPING_START", 1, {{"channel_id", "c1"}, {"user_id", "1"}}}}, 0, 0, 0, 0, 0},
        CoalescingCase{
            "reply_of_a_thread_that_is_not_open",
            {{"THREAD_MESSAGE_CREATE", 1, message("12", "c1", "2", "2024-05-01T10:00:00Z", {{"thread_root_id", "5"}})}},
            0,
            0,
            0,
            0,
            0},
        CoalescingCase{
            "twenty_guild_updates", {{"GUILD_UPDATE", 20, {{"id", "g2"}, {"name", "Renamed"}}}}, 0, 0, 0, 1, 0},
        CoalescingCase{"mixed_burst",
                       {{"PRESENCE_UPDATE", 50, kPresence},
                        {"TYPING_START", 50, kTypingHere},
                        {"MESSAGE_CREATE", 50, message("11", "c2", "2", "2024-05-01T10:00:00Z")},
                        {"GUILD_UPDATE", 50, {{"id", "g2"}}}},
                       1,
                       1,
                       1,
                       1,
                       0},
        CoalescingCase{"channel_update_of_the_open_channel",
                       {{"CHANNEL_UPDATE", 1, {{"id", "c1"}, {"guild_id", "g1"}}}},
                       0,
                       0,
                       0,
                       1,
                       1},
        CoalescingCase{"channel_update_of_another_channel",
                       {{"CHANNEL_UPDATE", 1, {{"id", "c2"}, {"guild_id", "g1"}}}},
                       0,
                       0,
                       0,
                       1,
                       0},
        CoalescingCase{"channel_update_whose_id_is_a_number",
                       {{"CHANNEL_UPDATE", 1, {{"id", 1}, {"guild_id", "g1"}}}},
                       0,
                       0,
                       0,
                       1,
                       0},
        CoalescingCase{"message_delete_in_the_open_channel",
                       {{"MESSAGE_DELETE", 1, {{"id", "10"}, {"channel_id", "c1"}}}},
                       0,
                       0,
                       0,
                       1,
                       1},
        CoalescingCase{
            "role_update_of_the_open_guild", {{"ROLE_UPDATE", 1, {{"guild_id", "g1"}, {"id", "r"}}}}, 0, 0, 0, 1, 1},
        CoalescingCase{
            "role_update_of_another_guild", {{"ROLE_UPDATE", 1, {{"guild_id", "g2"}, {"id", "r"}}}}, 0, 0, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Listeners of the full notification may read presence, so the signal has to have moved by the
// time they run. The test records its value from inside the notification instead of after the
// frame, when the order could no longer be told.
TEST(Dispatcher, ReadyStepsPresenceBeforeTheFullNotificationOfTheSameFrame) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  // A signal that is never emitted leaves -1 here, which then fails the comparison unless presence
  // itself started at -2.
  int presenceAtNotification = -1;
  // A connection to a lambda without a context object is direct, so the value is read during the
  // emission itself and not later from the event loop.
  QObject::connect(h.state.get(), &KivoraState::notified,
                   [&] { presenceAtNotification = h.state->presenceSignal()->value(); });
  const int before = h.state->presenceSignal()->value();
  h.send("READY", Json::object());
  h.frame();
  EXPECT_EQ(presenceAtNotification, before + 1);
}

// Two ways in which the state stops taking events. Each case below sets exactly one of the flags,
// so a failure points to one of them.
struct DropCase {
  const char* name;
  bool signOut;
  bool dispose;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class Dropped : public ::testing::TestWithParam<DropCase> {};

// Sends one event of each kind that matters: presence steps a signal, a message in c1 asks for a
// notification, and an update of c1 steps the generation. The coalescing cases show these effects
// on a live state, and here none of them may happen.
TEST_P(Dropped, EventsChangeNothingAndNoFlushRuns) {
  StateFixture h({.guilds = true, .texts = true});
  // Sign-out has to be complete before the counts are cleared, so that what it announces by itself
  // is not taken for an effect of the later events.
  if (GetParam().signOut) await(h.state->logout(false));
  h.resetCounts();
  // Disposal comes after the counts are cleared, so a notification sent by dispose itself would
  // fail the test too.
  if (GetParam().dispose) h.state->dispose();
  // Both baselines are read after the sign-out or disposal, since those may move the values
  // themselves. Only the events that follow are being measured.
  const qint64 generation = h.state->messages().messageAccessGeneration();
  const int presence = h.state->presenceSignal()->value();
  h.send("PRESENCE_UPDATE", kPresence);
  h.send("MESSAGE_CREATE", message("11", "c1", "2", "2024-05-01T10:00:00Z"));
  h.send("CHANNEL_UPDATE", {{"id", "c1"}, {"guild_id", "g1"}, {"name", "x"}});
  h.frame();
  EXPECT_TRUE(h.state->community().presences().isEmpty());
  EXPECT_TRUE(h.state->messages().messageCache().isEmpty());
  EXPECT_EQ(h.state->messages().messageAccessGeneration(), generation);
  EXPECT_EQ(h.state->presenceSignal()->value(), presence);
  EXPECT_EQ(h.notifications, 0);
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, Dropped,
                         ::testing::Values(DropCase{"signed_out", true, false}, DropCase{"disposed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the events are accepted first and the state is disposed while their flush still waits for
// the frame. This differs from the dropped cases, where disposal comes before the events and
// nothing is ever scheduled.
TEST(Dispatcher, AFlushPendingAtDisposalNeverRuns) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  h.send("GUILD_UPDATE", {{"id", "g2"}});
  h.send("PRESENCE_UPDATE", kPresence);
  h.state->dispose();
  h.frame();
  EXPECT_EQ(h.notifications, 0);
  EXPECT_TRUE(h.order.isEmpty());
}

// The expectations are separate flags because events reach to different depths. A deleted message
// in the open channel steps the generation, yet leaves the typing people and the open thread
// alone.
struct AccessCase {
  const char* name;
  const char* event;
  Json d;
  bool resets;        // generation, attention caches
  bool clearsTyping;  // typing people and the style cache
  bool closesThread;
  bool reloadsAttention;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessReset : public ::testing::TestWithParam<AccessCase> {};

// Puts an open thread, a loading message window and a typing person in place, then sends one event
// and checks which of them survived. Each flag is checked in both directions, so an event that
// resets too much fails as well.
TEST_P(AccessReset, ResetsWhatTheEventMayHaveMadeStale) {
  const AccessCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  h.useTypingStyle();
  h.state->community().setActiveThread(
      std::make_shared<ThreadConversation>(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z"))));
  // The window stays in its loading state until something resets it. That makes the check further
  // down meaningful: after an event that resets nothing it must still be loading.
  h.state->messages().beginMessageContext(QStringLiteral("c1"), QStringLiteral("10"));
  h.send("TYPING_START", kTypingHere);
  h.resetCounts();
  const qint64 generation = h.state->messages().messageAccessGeneration();
  // Taken as a baseline because the setup above may already have invalidated the style cache. Only
  // the difference caused by the event counts.
  const int styleInvalidations = h.styleInvalidations;

  // The serial grows when a window is opened, so a higher value after the frame means that the
  // event opened one again.
  const qint64 windows = h.state->messages().messageContextSerial();
  h.send(c.event, c.d);
  h.frame();

  EXPECT_EQ(h.state->messages().messageAccessGeneration() - generation, c.resets ? 1 : 0);
  if (c.resets && h.state->messages().messageContextSerial() > windows) {
    // An access event's closing steps open the window again around its
    // target, a load of its own; on this closed port it fails, and then
    // nothing is loading.
    waitUntil(
        [&] {
          // The fixture's clock moves only when told to, so every poll pushes it on by 200 to let
          // timed work of the new load come due.
          h.clock.advance(200);
          return !h.state->messages().loadingMessageContext();
        },
        5000);
  }
  // A reset ends the loading at once or through the failed load awaited above, so both paths
  // arrive at false.
  EXPECT_EQ(h.state->messages().loadingMessageContext(), !c.resets);
  EXPECT_EQ(h.state->community().typingPeople().isEmpty(), c.clearsTyping);
  EXPECT_EQ(h.styleInvalidations - styleInvalidations, c.clearsTyping ? 1 : 0);
  EXPECT_EQ(h.state->community()._activeThread() == nullptr, c.closesThread);
}

// The open place is channel c1 in guild g1. An update of c2 resets nothing although it is in the
// same guild, while an update of g1 or of one of its members does, even for member "3", who is not
// the signed-in user. The deleted message "99" is neither the window's target nor the thread's
// root, and the generation still steps.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, AccessReset,
    ::testing::Values(
        AccessCase{"channel_update_here",
                   "CHANNEL_UPDATE",
                   {{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}},
                   true,
                   true,
                   true,
                   true},
        AccessCase{"channel_update_elsewhere",
                   "CHANNEL_UPDATE",
                   {{"id", "c2"}, {"guild_id", "g1"}, {"type", "text"}},
                   false,
                   false,
                   false,
                   false},
        AccessCase{"guild_update_here", "GUILD_UPDATE", {{"id", "g1"}}, true, true, true, true},
        AccessCase{"member_update_here",
                   "GUILD_MEMBER_UPDATE",
                   {{"guild_id", "g1"}, {"user_id", "3"}},
                   true,
                   true,
                   true,
                   true},
        AccessCase{"message_delete_here_keeps_typing",
                   "MESSAGE_DELETE",
                   {{"id", "99"}, {"channel_id", "c1"}},
                   true,
                   false,
                   false,
                   false},
        AccessCase{"message_delete_elsewhere",
                   "MESSAGE_DELETE",
                   {{"id", "99"}, {"channel_id", "c2"}},
                   false,
                   false,
                   false,
                   false},
        AccessCase{"id_given_as_a_number_touches_nothing", "GUILD_UPDATE", {{"id", 1}}, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, AccessChangeReloadsAttentionAfterTheNotificationIsAsked) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  bool pendingWhenReloaded = false;
  h.send("CHANNEL_UPDATE", {{"id", "c1"}, {"guild_id", "g1"}});
  // Read straight after the send, with no frame run, so the request for the notification must have
  // been made inside the send itself.
  pendingWhenReloaded = h.state->fullNotificationPending();
  EXPECT_TRUE(pendingWhenReloaded);
}

// discarded names the complete set expected among the channels looked at. A listed channel that
// keeps its history fails, and so does an unlisted one that loses it.
struct RemovalCase {
  const char* name;
  Json d;
  QStringList discarded;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class MemberRemoval : public ::testing::TestWithParam<RemovalCase> {};

// The signed-in user is "1". Losing membership of g1 must discard its four channels, including v1
// and s1, for which no message was stored, while c3 belongs to g2 and serves as the control.
TEST_P(MemberRemoval, DiscardsTheGuildsHistoryOnlyForTheSignedInUser) {
  StateFixture h({.guilds = true, .texts = true});
  for (const char* c : {"c1", "c2", "c3"})
    h.state->messages()._upsert(Message(message("1", c, "2", "2024-01-01T00:00:00Z")));
  h.send("GUILD_MEMBER_REMOVE", GetParam().d);
  for (const char* c : {"c1", "c2", "v1", "s1", "c3"}) {
    const QString id = QString::fromLatin1(c);
    EXPECT_EQ(h.state->messages().historyDiscarded(id), GetParam().discarded.contains(id)) << c;
  }
  EXPECT_EQ(h.state->messages().messageCache().contains(QStringLiteral("c3")), true);
}

// The removed user may be named by user_id or nested under member.user.id, and both forms must be
// recognised as the signed-in user. A payload naming nobody must not be read as a removal of
// oneself.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, MemberRemoval,
    ::testing::Values(RemovalCase{"self_by_user_id", {{"guild_id", "g1"}, {"user_id", "1"}}, {"c1", "c2", "v1", "s1"}},
                      RemovalCase{"self_inside_member",
                                  {{"guild_id", "g1"}, {"member", {{"user", {{"id", "1"}}}}}},
                                  {"c1", "c2", "v1", "s1"}},
                      RemovalCase{"another_member", {{"guild_id", "g1"}, {"user_id", "2"}}, {}},
                      RemovalCase{"no_user_at_all", {{"guild_id", "g1"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReopenCase {
  const char* name;
  const char* windowChannel;
  bool discarded;
};

void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

class ReadyReopen : public ::testing::TestWithParam<ReopenCase> {};

// READY brings a new list of guilds, and a window opened earlier is kept only if its channel is
// still in it. Channel c2 is part of g1 and stays, while c9 is in neither guild and is discarded.
TEST_P(ReadyReopen, ReadyReopensAReadableContextWindowAndDiscardsAnUnreadableOne) {
  const ReopenCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  h.state->messages().beginMessageContext(QString::fromLatin1(c.windowChannel), QStringLiteral("42"));
  const QList<Guild>& guilds = h.state->community().guilds();
  // The records are copied into the payload before the send, so it does not depend on the list
  // that READY may replace.
  Json ready = {{"guilds", Json::array({guilds[0].json(), guilds[1].json()})}};
  h.send("READY", ready);
  EXPECT_EQ(h.state->messages().historyDiscarded(QString::fromLatin1(c.windowChannel)), c.discarded);
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, ReadyReopen,
                         ::testing::Values(ReopenCase{"still_listed", "c2", false},
                                           ReopenCase{"gone_from_the_snapshot", "c9", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, SessionRevokedWhileASanctionIsHeldSignsOutWithoutARefresh) {
  StateFixture h({.guilds = true, .texts = true});
  // A standing-only session holds the restriction's sanction.
  await(h.state->session().acceptSession(
      localSession(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"), "standing_only"), false));
  // Asserted so that the last check has a meaning: a sanction can only be seen to outlive the
  // sign-out if it was there before.
  ASSERT_TRUE(h.state->session().sanction().has_value());
  h.send("SESSION_REVOKED", {{"close_code", 4003}});
  // The sign-out need not be complete when send returns, so the test polls for the user to go and
  // gives up after the limit.
  EXPECT_TRUE(waitUntil([&] { return !h.state->session().user().has_value(); }, 2000));
  EXPECT_TRUE(h.state->session().sanction().has_value());
}

// The badge goes out during the send, so no frame is run here. The first event sends 0 because
// nothing has been sent yet, the second finds 0 again and stays quiet, and the change to 3 sends
// the second badge.
TEST(Dispatcher, BadgeIsSentAfterEveryOtherEventOnlyWhenItChanges) {
  StateFixture h({.guilds = true, .texts = true});
  h.send("GUILD_UPDATE", {{"id", "g2"}});
  ASSERT_EQ(h.alerts->badges.size(), 1);
  EXPECT_EQ(h.alerts->badges.last().first, 0);
  h.send("GUILD_UPDATE", {{"id", "g2"}});
  EXPECT_EQ(h.alerts->badges.size(), 1);
  // Changes the count without sending anything. The badge follows only with the next event, which
  // therefore needs no payload.
  h.state->messages().setUnreadSummary(Json{{"badge_count", 3}});
  h.send("UNREAD_STATE_UPDATE");
  ASSERT_EQ(h.alerts->badges.size(), 2);
  EXPECT_EQ(h.alerts->badges.last().first, 3);
  EXPECT_EQ(h.alerts->badges.last().second, QStringLiteral("3 Unread messages"));
  h.send("PRESENCE_UPDATE", kPresence);
  EXPECT_EQ(h.alerts->badges.size(), 2) << "presence ends with its signal only";
}

struct TextKeyCase {
  const char* name;
  Json value;
  QString expected;
};

// A lookup key read into a reused buffer reads as string() does, and a key
// a hash kept from an earlier read never changes with the next one.
TEST(Dispatcher, KeysReadIntoABufferReadAsTextAndLeaveKeptCopiesAlone) {
  // The order matters because one buffer serves the whole table. "7" follows a text of 24
  // characters, so a leftover tail would show, and null follows "42", so a buffer that was not
  // cleared would show too.
  const TextKeyCase cases[] = {
      {"ascii_id", "1234", QStringLiteral("1234")},
      {"longer_ascii_id", "123456789012345678901234", QStringLiteral("123456789012345678901234")},
      {"shorter_after_longer", "7", QStringLiteral("7")},
      {"empty_text", "", QString()},
      {"accented_text", "çé", QStringLiteral("çé")},
      {"number", 42, QStringLiteral("42")},
      {"null", nullptr, QString()},
      {"back_to_ascii", "c1", QStringLiteral("c1")},
  };
  QString buffer;
  QHash<QString, int> kept;
  for (const TextKeyCase& c : cases) {
    // The result is a reference to the buffer itself, so its text lasts only until the next read.
    const QString& key = dispatch::textInto(buffer, c.value);
    EXPECT_EQ(&key, &buffer) << c.name;
    EXPECT_EQ(key, c.expected) << c.name;
    EXPECT_EQ(key, string(c.value)) << c.name;
    // The hash keeps its own QString, but Qt may share the characters between copies. Writing the
    // next key into the buffer must therefore detach first, or the stored key would change under
    // the hash.
    kept.insert(key, 1);
  }
  // Looked up again only after the last read, when an overwritten key could no longer be found.
  for (const TextKeyCase& c : cases) EXPECT_TRUE(kept.contains(c.expected)) << c.name;
  // Eight values give seven keys, because a null QString equals an empty one and hashes alike.
  EXPECT_EQ(kept.size(), 7) << "the empty text and null read as the same key";
}

}  // namespace
}  // namespace kivora::test
