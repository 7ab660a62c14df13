// READY and the account, settings, sessions, standing, family and
// notification events.
#include <gtest/gtest.h>

#include <functional>

#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Returns the servers in the state's own order, which the tests compare to check the sorting as
// well as the content.
QStringList guildIds(const KivoraState& s) {
  QStringList out;
  for (const Guild& g : s.community().guilds()) out << g.id();
  return out;
}

// Builds a READY for user "1" with five servers, two of them official, and two conversations. Each
// key in `extra` replaces the whole top-level value and is not merged into it: passing "user"
// drops the default username unless it is given again. A null value leaves the key in place
// holding null, so a test that needs the key absent has to erase it.
Json readyWith(Json extra) {
  Json ready = {{"session_family", "family-a"},
                {"user", {{"id", "1"}, {"age_group", "adult"}, {"username", "me"}}},
                {"guilds", Json::array({{{"id", "a"}},
                                        {{"id", "b"}, {"official", true}},
                                        {{"id", "c"}},
                                        {{"id", "d"}, {"official", true}},
                                        {{"id", "e"}, {"official", false}}})},
                {"dms", Json::array({{{"id", "d1"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "2"}}})}},
                                     {{"id", "d9"}, {"type", "dm"}, {"recipients", Json::array()}}})},
                {"settings", {{"presence_status", "idle"}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) ready[it.key()] = it.value();
  return ready;
}

// `setup` runs on the fixture before the READY, `check` straight after it and `served` last.
// `setup` and `served` may be null and are then skipped; `check` is called without a test, so a
// case must supply it.
struct ReadyCase {
  const char* name;
  std::function<void(StateFixture&)> setup;
  Json payload;
  std::function<void(StateFixture&)> check;
  // What the service saw meanwhile; null: nothing to look at.
  std::function<void(FakeRest&)> served = nullptr;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class ReadyPayloads : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(ReadyPayloads, ReplaceTheAccountsData) {
  // Declared before the fixture, which is given its address as the API base. Locals are destroyed
  // in reverse order, so the server outlives the state that sends requests to it.
  FakeRest rest;
  StateFixture h({.guilds = true, .texts = true, .apiBase = rest.apiBase()});
  if (GetParam().setup) GetParam().setup(h);
  h.send("READY", GetParam().payload);
  GetParam().check(h);
  if (GetParam().served) GetParam().served(rest);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ReadyPayloads,
    ::testing::Values(ReadyCase{"official_guilds_first_and_the_welcome", nullptr, readyWith(Json::object()),
                                [](StateFixture& h) {
                                  // The servers arrive as a, b, c, d, e. The official b and d move
                                  // to the front in their own order, and a, c, e follow in theirs;
                                  // e carries an explicit false and sorts like a server without
                                  // the flag.
                                  EXPECT_EQ(guildIds(*h.state), (QStringList{"b", "d", "a", "c", "e"}));
                                  EXPECT_TRUE(h.state->navigation().welcomeCommunity());
                                  EXPECT_EQ(h.state->community().dms().size(), 1)
                                      << "a one-to-one DM without the other person is dropped";
                                  // The payload calls this value "presence_status", while the
                                  // local settings keep it under "status".
                                  EXPECT_EQ(stringAt(h.state->desktop().settings(), "status"), QStringLiteral("idle"));
                                  EXPECT_EQ(h.state->navigation().channelId(), QStringLiteral("c1"))
                                      << "the open channel stays";
                                }},
                      ReadyCase{"welcome_already_dismissed",
                                [](StateFixture& h) {
                                  h.usePreferences();
                                  // The key ends in the user's id, so the dismissal belongs to
                                  // account "1", the one the READY names. It has to be stored
                                  // before the READY is handled, because that is when the welcome
                                  // is decided.
                                  h.state->preferences()->setBool("community-welcome:1", true);
                                },
                                readyWith(Json::object()),
                                [](StateFixture& h) { EXPECT_FALSE(h.state->navigation().welcomeCommunity()); }},
                      ReadyCase{
                          "read_states_set_the_channel_copies", nullptr,
                          readyWith({{"guilds",
                                      Json::array({{{"id", "g"},
                                                    {"channels", Json::array({{{"id", "x"}, {"last_message_id", "9"}},
                                                                              {{"id", "y"}, {"last_message_id", "9"}},
                                                                              {{"id", "z"}}})}}})},
                                     {"read_states",
                                      Json::array({{{"channel_id", "x"},
                                                    {"last_read_id", "9"},
                                                    {"mention_count", nullptr}},
                                                   {{"channel_id", "y"}, {"last_read_id", "5"}, {"mention_count", 2}},
                                                   {{"channel_id", "z"}, {"last_read_id", "5"}}})}}),
                          [](StateFixture& h) {
                            // Channel x was read up to its last message, 9 and 9, so it is read,
                            // and its null mention count becomes 0. Channel y was read to 5 with a
                            // last message of 9, so it is unread and keeps its 2 mentions. Channel
                            // z has a read position but no last message to compare it with.
                            const QList<Channel> c = h.state->community().guilds()[0].channels();
                            EXPECT_EQ(field(c[0].json(), "unread"), false);
                            EXPECT_EQ(field(c[0].json(), "mention_count"), 0);
                            EXPECT_EQ(field(c[1].json(), "unread"), true);
                            EXPECT_EQ(field(c[1].json(), "mention_count"), 2);
                            EXPECT_EQ(field(c[2].json(), "unread"), false) << "no last message: never unread";
                          }},
                      ReadyCase{"later_presence_of_the_same_user_wins", nullptr,
                                readyWith({{"presences", Json::array({{{"user_id", "2"}, {"status", "idle"}},
                                                                      {{"user_id", "3"}, {"status", "online"}},
                                                                      {{"user_id", "2"}, {"status", "dnd"}}})}}),
                                [](StateFixture& h) {
                                  // Three entries name two users, so two presences remain. User
                                  // "2" is listed as idle and later as dnd, and the later entry
                                  // replaces the earlier one.
                                  EXPECT_EQ(h.state->community().presences().size(), 2);
                                  EXPECT_EQ(stringAt(h.state->community().presence("2"), "status"),
                                            QStringLiteral("dnd"));
                                }},
                      ReadyCase{"capability_lost_resets_typing_styles", [](StateFixture& h) { h.useTypingStyle(); },
                                readyWith({{"capabilities", Json::object()}}),
                                [](StateFixture& h) {
                                  // The payload has a capabilities object without digitando_v1,
                                  // which is enough to count as losing the capability.
                                  EXPECT_FALSE(h.state->community().typingStyleEnabled());
                                  EXPECT_EQ(h.styleDisposals, 1) << "the controller was dropped";
                                  EXPECT_EQ(h.styleInvalidations, 0) << "dropped, not invalidated";
                                }},
                      ReadyCase{"capability_kept_only_invalidates", [](StateFixture& h) { h.useTypingStyle(); },
                                readyWith({{"capabilities", {{"digitando_v1", true}}}}),
                                [](StateFixture& h) {
                                  // The capability is still granted and the session family is
                                  // unchanged, so the same controller carries on and is
                                  // invalidated once.
                                  EXPECT_TRUE(h.state->community().typingStyleEnabled());
                                  EXPECT_EQ(h.styleDisposals, 0) << "the controller is kept";
                                  EXPECT_EQ(h.styleInvalidations, 1);
                                }},
                      ReadyCase{"another_session_family_resets_typing_styles",
                                [](StateFixture& h) { h.useTypingStyle(); },
                                readyWith({{"session_family", "family-b"}, {"capabilities", {{"digitando_v1", true}}}}),
                                [](StateFixture& h) {
                                  // The capability is present in this payload too, so the change
                                  // from family-a to family-b is the sole reason for the drop.
                                  EXPECT_EQ(h.state->session().sessionFamily(), QStringLiteral("family-b"));
                                  EXPECT_EQ(h.styleDisposals, 1) << "the controller was dropped";
                                }},
                      ReadyCase{
                          "without_a_family_the_held_one_stays", nullptr, readyWith({{"session_family", nullptr}}),
                          [](StateFixture& h) {
                            // The key is there but null. Storing that would lose the family the
                            // session already holds.
                            EXPECT_EQ(h.state->session().sessionFamily(), QStringLiteral("family-a"));
                          }},
                      ReadyCase{"without_lists_everything_is_empty_and_the_user_stays", nullptr, Json::object(),
                                [](StateFixture& h) {
                                  // An empty payload still replaces the lists, leaving no servers
                                  // and no conversations. The user is the exception: without a
                                  // "user" key the signed-in one stays, and with no settings sent
                                  // the status reads "online".
                                  EXPECT_TRUE(h.state->community().guilds().isEmpty());
                                  EXPECT_TRUE(h.state->community().dms().isEmpty());
                                  EXPECT_EQ(h.state->session().user()->id(), QStringLiteral("1"));
                                  EXPECT_EQ(stringAt(h.state->desktop().settings(), "status"),
                                            QStringLiteral("online"));
                                }},
                      ReadyCase{"hand_overs", nullptr, readyWith(Json::object()),
                                [](StateFixture& h) {
                                  // One call of the reload, whose request is on its way.
                                  EXPECT_EQ(h.state->messages().unreadSummaryGeneration(), 1);
                                  // Still true because check runs right after the READY, before
                                  // the request has been answered.
                                  EXPECT_TRUE(h.state->messages().loadingUnreadSummary());
                                },
                                [](FakeRest& rest) {
                                  const QString summary = QStringLiteral("/users/@me/unread-summary");
                                  // The request goes out asynchronously, so the test first waits
                                  // for one to arrive and then demands exactly one. If none comes,
                                  // the wait runs out and the count below fails.
                                  waitUntil([&] { return rest.count("GET", summary) >= 1; }, 5000);
                                  EXPECT_EQ(rest.count("GET", summary), 1) << "READY reloads the unread summary once";
                                }},
                      ReadyCase{
                          "guardian_lock_moves_to_the_family_page", nullptr,
                          readyWith({{"user", {{"id", "1"}, {"age_group", "teen"}, {"guardian_link", "pending"}}}}),
                          [](StateFixture& h) {
                            // A teen whose guardian_link is "pending" is locked. The lock has to
                            // win over the place that was open before: server and channel are both
                            // cleared, where an ordinary READY keeps channel c1 open.
                            ASSERT_TRUE(h.state->session().guardianLocked());
                            EXPECT_FALSE(h.state->navigation().guild().has_value());
                            EXPECT_EQ(h.state->navigation().page(), QStringLiteral("family"));
                            EXPECT_FALSE(h.state->navigation().channel().has_value());
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

// Both window states are run, so an op that always reported the same value would fail one of them.
struct FocusCase {
  const char* name;
  bool windowActive;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class ReadyFocus : public ::testing::TestWithParam<FocusCase> {};

// After a READY the service learns whether this window has the focus: one
// "focus" op with the window's present state.
TEST_P(ReadyFocus, SendsTheWindowsFocusOnce) {
  // Declared before the fixture, which keeps a pointer to it, so the transport is destroyed last.
  FakeGatewayTransport transport;
  StateFixture h({.guilds = true, .texts = true, .gatewayTransport = &transport});
  h.state->gateway().connect(QStringLiteral("access-1"));
  // Lets the scheduled part of connecting run, so that there is a connection for transport.last()
  // to return.
  h.clock.flush();
  ASSERT_TRUE(transport.last());
  transport.last()->accept();
  transport.last()->deliver(Json{{"op", "hello"}, {"d", {{"interval", 1000}}}});
  // RESUMED completes the connection without a READY, so the READY sent further down is the first
  // one here and its focus op can be counted alone.
  transport.last()->deliver(Json{{"t", "RESUMED"}, {"s", 1}, {"d", Json::object()}});
  h.frame();
  ASSERT_TRUE(h.state->gateway().isConnected());
  // Set before the READY, since the op has to carry the state the window is in when the READY
  // arrives.
  h.state->desktop().setWindowFocus(GetParam().windowActive);
  // Discards what connecting and the focus change above have sent, leaving the READY's own ops to
  // be counted.
  transport.last()->clearSent();

  h.send("READY", readyWith(Json::object()));
  const std::vector<Json> focus = transport.last()->sentOps("focus");
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(field(focus[0], "d"), (Json{{"active", GetParam().windowActive}}));

  // The sent ops are not cleared again, so a count that stays at 1 means this event added none.
  h.send("USER_SETTINGS_UPDATE", Json::object());
  EXPECT_EQ(transport.last()->sentOps("focus").size(), 1u) << "other account events send no focus";
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, ReadyFocus,
                         ::testing::Values(FocusCase{"window_active", true}, FocusCase{"window_inactive", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One event with its payload `d`, and what must hold in the state once it has been applied.
struct AccountCase {
  const char* name;
  const char* event;
  Json d;
  std::function<void(StateFixture&)> check;
  // What the service saw meanwhile; null: nothing to look at.
  std::function<void(FakeRest&)> served = nullptr;
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class AccountEvents : public ::testing::TestWithParam<AccountCase> {};

// The counters are reset after the fixture is built, so its own notifications cannot satisfy the
// last check. The case's check runs before the frame, which means the change itself may not wait
// for one, while the notification may. At least one is required, not exactly one, because an event
// may notify more than once.
TEST_P(AccountEvents, ApplyAndEndWithAFullNotification) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  h.send(GetParam().event, GetParam().d);
  GetParam().check(h);
  h.frame();
  EXPECT_GE(h.notifications, 1);
}

// Several cases stand beside a near miss. A "gm" flag of true raises the badge generation by one,
// while the text "true" leaves it alone; an update for user "2" does not touch user "1". The
// settings case has an empty check, so it tests just that a full notification follows.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, AccountEvents,
    ::testing::Values(
        AccountCase{"user_update_merges",
                    "USER_UPDATE",
                    {{"id", "1"}, {"display_name", "New"}},
                    [](StateFixture& h) {
                      // The event carries the new display name but no username. The old username
                      // must survive, which shows that the fields are merged and the user is not
                      // replaced.
                      EXPECT_EQ(stringAt(h.state->session().user()->json(), "display_name"), QStringLiteral("New"));
                      EXPECT_EQ(stringAt(h.state->session().user()->json(), "username"), QStringLiteral("me"));
                    }},
        AccountCase{
            "user_update_of_someone_else",
            "USER_UPDATE",
            {{"id", "2"}, {"display_name", "New"}},
            [](StateFixture& h) { EXPECT_TRUE(field(h.state->session().user()->json(), "display_name").is_null()); }},
        AccountCase{
            "badges",
            "USER_BADGES_UPDATE",
            {{"user_id", "2"}, {"gm", true}},
            [](StateFixture& h) { EXPECT_EQ(h.state->community().badgeRefreshGeneration(), h.badgeGeneration + 1); }},
        AccountCase{
            "badges_with_a_text_flag",
            "USER_BADGES_UPDATE",
            {{"user_id", "2"}, {"gm", "true"}},
            [](StateFixture& h) { EXPECT_EQ(h.state->community().badgeRefreshGeneration(), h.badgeGeneration); }},
        AccountCase{"settings", "USER_SETTINGS_UPDATE", {{"settings", {{"theme", "light"}}}}, [](StateFixture&) {}},
        AccountCase{"sessions", "SESSIONS_UPDATE", Json::object(),
                    [](StateFixture& h) { EXPECT_EQ(h.state->session().sessionsRevision(), 1); }},
        AccountCase{"standing_warning_only_stores",
                    "STANDING_UPDATE",
                    {{"action", "warning"}},
                    [](StateFixture& h) {
                      // The standing is kept inside the settings under "standing". A warning stops
                      // there: no sanction is set and the user stays signed in.
                      EXPECT_EQ(stringAt(field(h.state->desktop().settings(), "standing"), "action"),
                                QStringLiteral("warning"));
                      EXPECT_FALSE(h.state->session().sanction().has_value());
                      EXPECT_TRUE(h.state->session().user().has_value());
                    }},
        AccountCase{"suspension_takes_the_letter_and_signs_out",
                    "STANDING_UPDATE",
                    {{"action", "suspensao"}, {"reason", nullptr}, {"letter", {{"body", "Read the rules"}}}},
                    [](StateFixture& h) {
                      // The checks below dereference the sanction, so the test has to stop here if
                      // there is none.
                      ASSERT_TRUE(h.state->session().sanction().has_value());
                      // The event's reason is null, so the body of the letter is used in its
                      // place.
                      EXPECT_EQ(stringAt(*h.state->session().sanction(), "reason"), QStringLiteral("Read the rules"));
                      // Signing out does not finish within the event, so the user's absence is
                      // polled for and not checked at once.
                      EXPECT_TRUE(waitUntil([&] { return !h.state->session().user().has_value(); }, 2000));
                    }},
        AccountCase{"family_request",
                    "FAMILY_REQUEST",
                    {{"kind", "other"}},
                    [](StateFixture& h) { EXPECT_FALSE(h.state->session().guardianRequest().has_value()); }},
        AccountCase{"break_reminder",
                    "REMINDER_DUE",
                    {{"kind", "break_reminder"}},
                    [](StateFixture& h) {
                      // The event names just the kind; the sentence shown is supplied on this
                      // side. The next two cases send another reminder kind and a mention, and
                      // both must leave the break reminder unset.
                      EXPECT_EQ(h.state->desktop().breakReminder(),
                                QStringLiteral("You have been here a while. How about a short break?"));
                    }},
        AccountCase{"reminder",
                    "REMINDER_DUE",
                    {{"kind", "event"}},
                    [](StateFixture& h) { EXPECT_FALSE(h.state->desktop().breakReminder().has_value()); }},
        AccountCase{"notification",
                    "NOTIFICATION",
                    {{"kind", "mention"}},
                    [](StateFixture& h) { EXPECT_FALSE(h.state->desktop().breakReminder().has_value()); }},
        AccountCase{"call_end_notification_is_recorded",
                    "NOTIFICATION",
                    {{"kind", "call_end"}, {"call_id", "k2"}},
                    [](StateFixture& h) { EXPECT_TRUE(h.state->voice().handledCalls().contains("k2")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Which READY the signed-in account takes: only one naming that account
// (ids compared as text), or one naming nobody. Any other is dropped whole,
// so neither its user nor its lists replace the signed-in account's.
struct ReadyOwnerCase {
  // `signedIn` chooses whether the fixture starts with account "1" or with nobody, and `taken`
  // says whether the READY may replace the account's data.
  const char* name;
  bool signedIn;
  Json user;  // the READY's "user"; null: none
  bool taken;
};

void PrintTo(const ReadyOwnerCase& c, std::ostream* os) { *os << c.name; }

class ReadyOwner : public ::testing::TestWithParam<ReadyOwnerCase> {};

TEST_P(ReadyOwner, OnlyTheSignedInAccountsReadyIsTaken) {
  const ReadyOwnerCase& c = GetParam();
  StateFixture h({.signedIn = c.signedIn, .texts = true});
  // Recorded before the event, since a dropped READY is proved by comparing with what was there
  // and not with an assumed empty list.
  const QStringList before = guildIds(*h.state);
  // An optional keeps "nobody signed in" apart from a user whose id is empty.
  const std::optional<QString> userBefore =
      h.state->session().user() ? std::optional<QString>(h.state->session().user()->id()) : std::nullopt;
  Json ready = readyWith(Json::object());
  // The key is removed, not set to null, because a READY that names nobody has no "user" at all.
  if (c.user.is_null())
    ready.erase("user");
  else
    ready["user"] = c.user;
  h.send("READY", ready);
  if (c.taken) {
    // The full sorted list proves that the payload's servers were applied, not merely that the
    // event was accepted.
    EXPECT_EQ(guildIds(*h.state), (QStringList{"b", "d", "a", "c", "e"}));
    ASSERT_TRUE(h.state->session().user());
    // Taking a READY never changes who is signed in, whether it names the same account or nobody.
    EXPECT_EQ(h.state->session().user()->id(), userBefore.value_or(QString()));
    // The username can be traced to the payload only when the payload had a user, so the case
    // without one skips this check.
    if (!c.user.is_null()) {
      EXPECT_EQ(stringAt(h.state->session().user()->json(), "username"), QStringLiteral("me"));
    }
  } else {
    EXPECT_EQ(guildIds(*h.state), before) << "a dropped READY leaves the servers alone";
    // Read again after the event. Both sides are optionals, so with nobody signed in this also
    // checks that the READY did not sign its user in.
    const std::optional<User>& user = h.state->session().user();
    EXPECT_EQ(user ? std::optional<QString>(user->id()) : std::nullopt, userBefore);
    // The payload asks for "idle". Finding it here would mean that the settings of a dropped READY
    // were still applied.
    EXPECT_NE(stringAt(h.state->desktop().settings(), "status"), QStringLiteral("idle"));
  }
}

// The number 1 matches the id "1" because ids are compared as text. A user without an id, or a
// "user" that is a bare string, is not the same as naming nobody: it cannot be matched, so the
// READY is dropped. With nobody signed in, even a well-formed READY is dropped.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ReadyOwner,
    ::testing::Values(ReadyOwnerCase{"same_account", true, Json{{"id", "1"}, {"username", "me"}}, true},
                      ReadyOwnerCase{"same_account_id_as_a_number", true, Json{{"id", 1}, {"username", "me"}}, true},
                      ReadyOwnerCase{"no_user_named", true, Json(), true},
                      ReadyOwnerCase{"another_account", true, Json{{"id", "2"}, {"username", "me"}}, false},
                      ReadyOwnerCase{"user_without_id", true, Json{{"username", "me"}}, false},
                      ReadyOwnerCase{"user_not_a_map", true, Json("1"), false},
                      ReadyOwnerCase{"nobody_signed_in", false, Json{{"id", "1"}, {"username", "me"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Signing in as another account while the previous account's connection
// still delivers: its late READY does not bring the previous user back, and
// the new account's own READY is taken.
TEST(Dispatcher, ALateReadyOfThePreviousAccountAfterASwitchIsDropped) {
  // Starts signed out so that both accounts come in through the same local sign-in, each with its
  // own session family.
  StateFixture h({.signedIn = false, .texts = true});
  h.signInLocally(QStringLiteral("1"), Json{{"username", "first"}}, QStringLiteral("family-a"));
  h.send("READY", readyWith(Json{{"user", {{"id", "1"}, {"username", "first"}}}}));
  // The first account must really have its five servers; otherwise the empty list after the switch
  // would prove nothing.
  ASSERT_EQ(guildIds(*h.state).size(), 5);
  h.signInLocally(QStringLiteral("2"), Json{{"username", "second"}}, QStringLiteral("family-b"));
  ASSERT_EQ(h.state->session().user()->id(), QStringLiteral("2"));
  // Signing in as the second account clears the first one's servers by itself, before any READY
  // arrives for the new account.
  ASSERT_TRUE(guildIds(*h.state).isEmpty());

  // The same payload as before the switch, with user "1", family-a and five servers. It was valid
  // then and is stale now, because the signed-in account is "2".
  h.send("READY", readyWith(Json{{"user", {{"id", "1"}, {"username", "first"}}}}));
  ASSERT_TRUE(h.state->session().user());
  EXPECT_EQ(h.state->session().user()->id(), QStringLiteral("2"));
  EXPECT_EQ(stringAt(h.state->session().user()->json(), "username"), QStringLiteral("second"));
  EXPECT_TRUE(guildIds(*h.state).isEmpty()) << "the previous account's servers stay away";
  // The late payload names family-a, so this catches a READY whose user was refused but whose
  // family was stored anyway.
  EXPECT_EQ(h.state->session().sessionFamily(), std::optional<QString>(QStringLiteral("family-b")));

  // The earlier drop must not leave the state refusing later events. This READY names account "2",
  // so its single server z becomes the whole list.
  h.send("READY", readyWith(Json{{"session_family", "family-b"},
                                 {"user", {{"id", "2"}, {"username", "second"}}},
                                 {"guilds", Json::array({{{"id", "z"}}})}}));
  EXPECT_EQ(guildIds(*h.state), (QStringList{"z"}));
}

}  // namespace
}  // namespace kivora::test
