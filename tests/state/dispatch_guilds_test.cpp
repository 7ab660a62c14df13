// Guild, channel, role, member, presence and relationship events.
#include <gtest/gtest.h>

#include <functional>

#include "state/community/community_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// The ids keep the order of the list, so comparing the result checks both which guilds are there
// and where they stand.
QStringList listedGuildIds(const KivoraState& s) {
  QStringList out;
  for (const Guild& g : s.community().guilds()) out << g.id();
  return out;
}

// Order counts here too, since some channel events move a conversation to the front.
QStringList dmIds(const KivoraState& s) {
  QStringList out;
  for (const Channel& c : s.community().dms()) out << c.id();
  return out;
}

QStringList channelIds(const Guild& g) {
  QStringList out;
  for (const Channel& c : g.channels()) out << c.id();
  return out;
}

// An empty setup means that the fixture is used as it is. check has no such default: the test
// calls it without looking, and calling an empty std::function throws, so a case with nothing more
// to verify passes an empty lambda.
struct GuildCase {
  const char* name;
  std::function<void(StateFixture&)> setup;
  const char* event;
  Json d;
  std::function<void(StateFixture&)> check;
};

void PrintTo(const GuildCase& c, std::ostream* os) { *os << c.name; }

class GuildEvents : public ::testing::TestWithParam<GuildCase> {};

// Runs the setup, sends one event and lets one frame pass, then applies the case's own checks.
// Whatever the event was, the frame must add exactly one full notification, even for an event that
// changes nothing in the lists.
TEST_P(GuildEvents, ChangeTheListsAndEndWithOneNotification) {
  const GuildCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  // The setup runs before the counts are cleared, so opening a conversation or joining voice here
  // does not add to the event's notifications.
  if (c.setup) c.setup(h);
  h.resetCounts();
  h.send(c.event, c.d);
  // Discarding a history or leaving voice notifies by itself; the event's
  // own changes arrive with the frame.
  const int immediate = h.notifications;
  h.frame();
  c.check(h);
  EXPECT_EQ(h.notifications - immediate, 1);
}

// The fixture starts with g1 open at c1. g1 holds c1, c2, v1 and s1, g2 holds c3, and the direct
// conversations are d1 and d2, with "1" as the signed-in user. Cases with an empty check rely on
// the shared rule of one notification alone.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, GuildEvents,
    ::testing::Values(
        GuildCase{"create_of_a_listed_guild_merges",
                  nullptr,
                  "GUILD_CREATE",
                  {{"id", "g2"}, {"icon", "x"}},
                  [](StateFixture& h) {
                    // The list still has two entries, so a create for a known id updates that
                    // entry and does not append another.
                    EXPECT_EQ(listedGuildIds(*h.state), (QStringList{"g1", "g2"}));
                    // The payload carried no name. That the old one is still there, next to the
                    // new icon, shows a merge and not a replacement.
                    EXPECT_EQ(h.state->community().guilds()[1].name(), QStringLiteral("Second"));
                    EXPECT_EQ(stringAt(h.state->community().guilds()[1].json(), "icon"), QStringLiteral("x"));
                  }},
        GuildCase{"update_of_the_open_guild_replaces_the_record",
                  nullptr,
                  "GUILD_UPDATE",
                  {{"id", "g1"}, {"name", "Renamed"}},
                  [](StateFixture& h) {
                    // Read through navigation and not from the list, because the open guild must
                    // show the new name as well.
                    EXPECT_EQ(h.state->navigation().guild()->name(), QStringLiteral("Renamed"));
                    // The payload had no channels, so the four known ones have to be carried over
                    // into the new record.
                    EXPECT_EQ(channelIds(*h.state->navigation().guild()).size(), 4);
                  }},
        GuildCase{"official_guild_comes_first_and_shows_the_welcome",
                  nullptr,
                  "GUILD_CREATE",
                  {{"id", "g9"}, {"official", true}},
                  [](StateFixture& h) {
                    // g9 arrives last but is placed ahead of the guilds already listed, because
                    // its payload marks it as official.
                    EXPECT_EQ(listedGuildIds(*h.state), (QStringList{"g9", "g1", "g2"}));
                    EXPECT_TRUE(h.state->navigation().welcomeCommunity());
                  }},
        GuildCase{"dismissed_welcome_stays_hidden",
                  [](StateFixture& h) {
                    h.usePreferences();
                    // Stored before the event arrives. The payload is the same as in the case
                    // above, so this preference alone makes the difference between shown and
                    // hidden.
                    h.state->preferences()->setBool("community-welcome:1", true);
                  },
                  "GUILD_CREATE",
                  {{"id", "g9"}, {"official", true}},
                  [](StateFixture& h) { EXPECT_FALSE(h.state->navigation().welcomeCommunity()); }},
        GuildCase{
            "delete_of_the_open_guild_while_in_its_voice",
            [](StateFixture& h) { h.state->voice().enterVoiceChannel(h.state->community().guilds()[0].channels()[2]); },
            "GUILD_DELETE",
            {{"id", "g1"}},
            [](StateFixture& h) {
              // The setup joined channels()[2], which is v1 of g1. Deleting g1 therefore has to
              // clean up in three places: the list, the open guild and channel, and the voice
              // connection.
              EXPECT_EQ(listedGuildIds(*h.state), QStringList{"g2"});
              EXPECT_FALSE(h.state->navigation().guild().has_value());
              EXPECT_FALSE(h.state->navigation().channel().has_value());
              EXPECT_EQ(h.state->navigation().page(), QStringLiteral("home"));
              EXPECT_FALSE(h.state->voice().voiceChannel().has_value());
              // The local voice state is cleared above, and the voice double must also have been
              // told to leave. One without the other would leave the two sides disagreeing.
              EXPECT_TRUE(h.voice->calls.contains("leave"));
            }},
        GuildCase{"event_update_of_a_guild_whose_events_were_loaded",
                  [](StateFixture& h) {
                    // A copy of the list is edited and set back whole, since the area hands out
                    // its guilds for reading only.
                    QList<Guild> guilds = h.state->community().guilds();
                    Json g = guilds[1].json();
                    // An empty array is enough: the presence of the key, not its content, is what
                    // sets this case apart from the next one, where the key is never added.
                    g["events"] = Json::array();
                    guilds[1] = Guild(g);
                    h.state->community().setGuilds(std::move(guilds));
                  },
                  "GUILD_EVENT_UPDATE",
                  {{"guild_id", "g2"}},
                  [](StateFixture&) {}},
        GuildCase{"event_update_of_a_guild_whose_events_were_never_loaded",
                  nullptr,
                  "GUILD_EVENT_UPDATE",
                  {{"guild_id", "g2"}},
                  [](StateFixture&) {}},
        GuildCase{"onboarding_of_the_open_guild",
                  nullptr,
                  "GUILD_ONBOARDING_UPDATE",
                  {{"guild_id", "g1"}},
                  [](StateFixture&) {}},
        GuildCase{"onboarding_of_an_unloaded_guild",
                  nullptr,
                  "GUILD_ONBOARDING_UPDATE",
                  {{"guild_id", "g2"}},
                  [](StateFixture&) {}},
        GuildCase{"member_update_without_member_uses_the_payload",
                  [](StateFixture& h) {
                    // A member with the same user id is held beforehand, so the update has a
                    // record to find and an old nick to replace.
                    h.state->community().receiveMember(Json{{"user", {{"id", "3"}}}, {"nick", "old"}}, "3", false);
                  },
                  "GUILD_MEMBER_UPDATE",
                  {{"guild_id", "g1"}, {"user_id", "3"}, {"nick", "new"}},
                  [](StateFixture& h) {
                    // Still one member: user_id "3" in the payload was matched to the nested user
                    // id of the held record. The size is asserted because the next line indexes
                    // the list.
                    ASSERT_EQ(h.state->community().members().size(), 1u);
                    EXPECT_EQ(stringAt(h.state->community().members()[0], "nick"), QStringLiteral("new"));
                    // One event moves the revision by one, which is how a view of the member list
                    // can tell that it has to refresh.
                    EXPECT_EQ(h.state->community().membersRevision() - h.membersAtStart, 1);
                  }},
        GuildCase{"member_add_with_member",
                  nullptr,
                  "GUILD_MEMBER_ADD",
                  {{"guild_id", "g1"}, {"member", {{"user", {{"id", "4"}}}, {"roles", Json::array()}}}},
                  [](StateFixture& h) {
                    // Here the record is nested under member, and that inner object is what gets
                    // stored. The case above has no such object and falls back to the payload
                    // itself.
                    ASSERT_EQ(h.state->community().members().size(), 1u);
                    EXPECT_EQ(stringAt(field(h.state->community().members()[0], "user"), "id"), QStringLiteral("4"));
                  }},
        GuildCase{"member_remove",
                  [](StateFixture& h) {
                    h.state->community().receiveMember(Json{{"user", {{"id", "3"}}}}, "3", false);
                  },
                  "GUILD_MEMBER_REMOVE",
                  {{"guild_id", "g1"}, {"user_id", "3"}},
                  [](StateFixture& h) { EXPECT_TRUE(h.state->community().members().empty()); }},
        GuildCase{"member_event_of_another_guild",
                  [](StateFixture& h) {
                    h.state->community().receiveMember(Json{{"user", {{"id", "3"}}}}, "3", false);
                  },
                  "GUILD_MEMBER_REMOVE",
                  {{"guild_id", "g2"}, {"user_id", "3"}},
                  [](StateFixture& h) {
                    // The held members are those of the open guild. User "3" leaving g2 says
                    // nothing about g1, so the same id must not remove the record.
                    EXPECT_EQ(h.state->community().members().size(), 1u);
                    // The revision stays where it was too, so views of the list are not refreshed
                    // for nothing.
                    EXPECT_EQ(h.state->community().membersRevision() - h.membersAtStart, 0);
                  }},
        GuildCase{"role_update_replaces_the_role",
                  nullptr,
                  "ROLE_UPDATE",
                  {{"guild_id", "g1"}, {"role", {{"id", "g1"}, {"permissions", "1"}}}},
                  [](StateFixture& h) {
                    const Json& roles = field(h.state->community().guilds()[0].json(), "roles");
                    // g1 starts with one role, whose id is "g1" like the guild's. One role
                    // afterwards means that the update replaced it and did not add a second.
                    ASSERT_EQ(roles.size(), 1u);
                    EXPECT_EQ(roles[0]["permissions"], "1");
                    // The open guild is read separately from the list, and both must show the same
                    // roles after the event.
                    EXPECT_EQ(field(h.state->navigation().guild()->json(), "roles"), roles) << "the open guild follows";
                  }},
        GuildCase{"role_create_without_role_uses_the_payload",
                  nullptr,
                  "ROLE_CREATE",
                  {{"guild_id", "g2"}, {"id", "r2"}, {"name", "New"}},
                  [](StateFixture& h) {
                    const Json& roles = field(h.state->community().guilds()[1].json(), "roles");
                    // With no role object in the payload, the payload itself is taken as the role,
                    // and its own id "r2" names it.
                    ASSERT_EQ(roles.size(), 1u);
                    EXPECT_EQ(roles[0]["name"], "New");
                  }},
        GuildCase{
            "role_delete",
            nullptr,
            "ROLE_DELETE",
            {{"guild_id", "g1"}, {"role", {{"id", "g1"}}}},
            [](StateFixture& h) { EXPECT_TRUE(field(h.state->community().guilds()[0].json(), "roles").empty()); }},
        GuildCase{
            "role_event_for_a_guild_given_as_a_number",
            nullptr,
            "ROLE_DELETE",
            {{"guild_id", 1}, {"role", {{"id", "g1"}}}},
            [](StateFixture& h) { EXPECT_EQ(field(h.state->community().guilds()[0].json(), "roles").size(), 1u); }},
        GuildCase{"channel_create_in_a_guild",
                  nullptr,
                  "CHANNEL_CREATE",
                  {{"id", "c4"}, {"guild_id", "g2"}, {"type", "text"}},
                  [](StateFixture& h) {
                    // A new guild channel goes to the end, behind the existing c3.
                    EXPECT_EQ(channelIds(h.state->community().guilds()[1]), (QStringList{"c3", "c4"}));
                  }},
        GuildCase{"channel_create_of_a_group_dm_goes_first",
                  nullptr,
                  "CHANNEL_CREATE",
                  {{"id", "d3"}, {"type", "group_dm"}, {"recipients", Json::array({{{"id", "1"}}, {{"id", "5"}}})}},
                  [](StateFixture& h) {
                    // Without a guild_id the channel belongs to the direct conversations, and
                    // there a new one is put in front, unlike a channel of a guild.
                    EXPECT_EQ(dmIds(*h.state), (QStringList{"d3", "d1", "d2"}));
                  }},
        GuildCase{"channel_update_of_a_dm_keeps_missing_fields",
                  [](StateFixture& h) { h.openDm(1); },
                  "CHANNEL_UPDATE",
                  {{"id", "d2"}, {"name", "Renamed"}},
                  [](StateFixture& h) {
                    // The update also moves the conversation: d2 was second and is now first,
                    // which is why the following lines read index 0.
                    EXPECT_EQ(dmIds(*h.state), (QStringList{"d2", "d1"}));
                    EXPECT_EQ(h.state->community().dms()[0].name(), QStringLiteral("Renamed"));
                    // The payload named no recipients, so the three known ones must survive the
                    // update.
                    EXPECT_EQ(field(h.state->community().dms()[0].json(), "recipients").size(), 3u);
                    // The setup opened d2, and the open channel has to take the new name along
                    // with the list.
                    EXPECT_EQ(h.state->navigation().channel()->name(), QStringLiteral("Renamed"));
                  }},
        GuildCase{"channel_delete_of_the_open_dm",
                  [](StateFixture& h) { h.openDm(0); },
                  "CHANNEL_DELETE",
                  {{"id", "d1"}, {"type", "dm"}},
                  [](StateFixture& h) {
                    // Deleting the open conversation leaves nothing to show, so the channel is
                    // closed, the page falls back to home and the history is discarded.
                    EXPECT_EQ(dmIds(*h.state), QStringList{"d2"});
                    EXPECT_FALSE(h.state->navigation().channel().has_value());
                    EXPECT_EQ(h.state->navigation().page(), QStringLiteral("home"));
                    EXPECT_TRUE(h.state->messages().historyDiscarded("d1"));
                  }},
        GuildCase{"channel_delete_of_the_open_guild_channel",
                  nullptr,
                  "CHANNEL_DELETE",
                  {{"id", "c1"}, {"guild_id", "g1"}},
                  [](StateFixture& h) {
                    EXPECT_EQ(channelIds(h.state->community().guilds()[0]), (QStringList{"c2", "v1", "s1"}));
                    // This differs from a deleted conversation: the channel is gone from the
                    // guild's list and its history is discarded, yet navigation keeps c1 and the
                    // chat page.
                    EXPECT_EQ(h.state->navigation().channelId(), QStringLiteral("c1"));
                    EXPECT_EQ(h.state->navigation().page(), QStringLiteral("chat"));
                    EXPECT_TRUE(h.state->messages().historyDiscarded("c1"));
                  }},
        GuildCase{"channel_update_that_hides_a_channel_discards_its_history",
                  [](StateFixture& h) {
                    // Stores a message in c2 first. Without it the check that the cache no longer
                    // contains c2 would pass even if nothing had been discarded.
                    h.state->messages()._upsert(Message(message("20", "c2", "2", "2024-05-01T09:00:00Z")));
                    // The age group has to be set before the event, because the update hides the
                    // channel only for a user who may not see age-restricted ones.
                    h.state->session().receiveUserUpdate(Json{{"id", "1"}, {"age_group", "teen"}});
                  },
                  "CHANNEL_UPDATE",
                  {{"id", "c2"}, {"guild_id", "g1"}, {"type", "text"}, {"age_restricted", true}},
                  [](StateFixture& h) {
                    // c2 is not the open channel, so losing sight of a channel is enough to drop
                    // its messages, wherever the user is at the time.
                    EXPECT_FALSE(h.state->messages().messageCache().contains("c2"));
                    EXPECT_TRUE(h.state->messages().historyDiscarded("c2"));
                  }},
        GuildCase{"channel_event_for_an_unknown_place",
                  nullptr,
                  "CHANNEL_UPDATE",
                  {{"id", "zz"}, {"type", "text"}},
                  [](StateFixture& h) {
                    // The id is in no list, there is no guild_id, and the type is not one of a
                    // direct conversation, so the event must not create an entry.
                    EXPECT_EQ(dmIds(*h.state), (QStringList{"d1", "d2"}));
                  }},
        GuildCase{"recipient_leaves_a_group",
                  [](StateFixture& h) { h.openDm(1); },
                  "CHANNEL_RECIPIENT_REMOVE",
                  {{"channel_id", "d2"}, {"user_id", "3"}},
                  [](StateFixture& h) {
                    // d2 had three recipients and loses one. It keeps its place at index 1,
                    // whereas an update of the channel would have moved it to the front.
                    EXPECT_EQ(field(h.state->community().dms()[1].json(), "recipients").size(), 2u);
                    EXPECT_EQ(field(h.state->navigation().channel()->json(), "recipients").size(), 2u);
                    // Someone else left, so the history stays. The next case removes user "1" from
                    // the same group and expects it to be discarded.
                    EXPECT_FALSE(h.state->messages().historyDiscarded("d2"));
                  }},
        GuildCase{"signed_in_user_removed_from_a_group",
                  nullptr,
                  "CHANNEL_RECIPIENT_REMOVE",
                  {{"channel_id", "d2"}, {"user_id", "1"}},
                  [](StateFixture& h) { EXPECT_TRUE(h.state->messages().historyDiscarded("d2")); }},
        GuildCase{
            "rail_update_is_handed_on", nullptr, "GUILD_RAIL_UPDATE", {{"items", Json::array()}}, [](StateFixture&) {}},
        GuildCase{"social_invitation_is_handed_on",
                  nullptr,
                  "SOCIAL_INVITATION_UPDATE",
                  {{"id", "i"}},
                  [](StateFixture&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two events for one person within a single frame: the later one wins, and the signal steps once
// for both.
TEST(Dispatcher, PresenceReplacesTheRecordWholeAndOnlyStepsItsSignal) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  h.send("PRESENCE_UPDATE", {{"user_id", "2"}, {"status", "idle"}, {"activity", {{"name", "x"}}}});
  h.send("PRESENCE_UPDATE", {{"user_id", "2"}, {"status", "dnd"}});
  h.frame();
  // The activity came only with the first event. Comparing the whole record shows that it was
  // dropped and not merged into the second.
  EXPECT_EQ(h.state->community().presence("2"), (Json{{"user_id", "2"}, {"status", "dnd"}}));
  EXPECT_EQ(h.steps(h.state->presenceSignal()), 1);
  EXPECT_EQ(h.notifications, 0);
  // Another kind of event would have sent the first badge even for a count of 0. None at all means
  // that presence ends before that step.
  EXPECT_TRUE(h.alerts->badges.isEmpty());
}

// The counter and the ids behind it let a reader ask which channels changed since it last looked.
// The answer is a list, possibly empty, or nullopt when the area cannot tell and the reader has to
// look at everything.
TEST(Dispatcher, ChannelEditsNameTheChannelsTheyChangedInOrder) {
  StateFixture h({.guilds = true, .texts = true});
  CommunityArea& community = h.state->community();
  const qint64 start = community.channelEdits();
  // The callback's return value says whether it changed the channel. An edit counts only if the
  // channel was found and the callback returned true.
  const auto mark = [&](const Json& id, bool change) {
    community.editChannel(id, [change](Json& c) {
      if (change) c["unread"] = true;
      return change;
    });
  };
  mark(Json("c2"), true);
  mark(Json("c3"), true);
  mark(Json("c1"), false);
  mark(Json("missing"), true);
  mark(Json("d1"), true);
  // Five calls give three edits. The one on c1 returned false and "missing" matched no channel, so
  // c2, c3 and d1 remain, which also covers both guilds and a direct conversation.
  EXPECT_EQ(community.channelEdits(), start + 3) << "an edit that changed nothing, or found nothing, is none";
  EXPECT_EQ(community.channelsEditedSince(start), std::optional<QStringList>(QStringList{"c2", "c3", "d1"}));
  // A reader that had already seen two of the three edits gets only the last.
  EXPECT_EQ(community.channelsEditedSince(start + 2), std::optional<QStringList>(QStringList{"d1"}));
  // A reader that is up to date gets an empty list, which must stay distinct from nullopt: nothing
  // changed, as opposed to unknown.
  EXPECT_EQ(community.channelsEditedSince(start + 3), std::optional<QStringList>(QStringList{}));
  EXPECT_EQ(community.channelsEditedSince(start + 4), std::nullopt) << "ahead of the edits";
  // The counter now stands at start + 103, more edits than the area keeps ids for.
  for (int i = 0; i < 100; ++i) mark(Json("c1"), true);
  EXPECT_EQ(community.channelsEditedSince(start), std::nullopt) << "too far back: the ids are no longer kept";
  const std::optional<QStringList> recent = community.channelsEditedSince(community.channelEdits() - 2);
  // Recent edits can still be named after old ids were dropped. The same channel appears twice,
  // since the list has one entry for each edit and does not merge repeats.
  EXPECT_EQ(recent, std::optional<QStringList>(QStringList{"c1", "c1"}));
}

struct RelationshipStep {
  const char* event;
  Json d;
  QStringList types;  // the relationship types held for user "5" afterwards
};

// The steps run on one state, so each starts from what the previous one left. The types are read
// after the send with no frame between, because the list itself changes at once.
TEST(Dispatcher, RelationshipEventsNotifyOnceAndForgetAnsweredRequests) {
  StateFixture h({.guilds = true, .texts = true});
  const Json user5 = {{"id", "5"}, {"display_name", "Five"}};
  // A repeated request must not appear twice, and a friendship must take the place of the request.
  // The last step names the person by user_id only, without a user object, and must still be
  // listed after the removal before it.
  const std::vector<RelationshipStep> steps = {
      {"RELATIONSHIP_ADD", {{"type", "incoming"}, {"user", user5}}, {"incoming"}},
      {"RELATIONSHIP_ADD", {{"type", "incoming"}, {"user", user5}}, {"incoming"}},
      {"RELATIONSHIP_ADD", {{"type", "friend"}, {"user", user5}}, {"friend"}},
      {"RELATIONSHIP_REMOVE", {{"user_id", "5"}}, {}},
      {"RELATIONSHIP_ADD", {{"type", "incoming"}, {"user_id", "5"}, {"invite_id", "inv"}}, {"incoming"}},
  };
  for (const RelationshipStep& s : steps) {
    h.send(s.event, s.d);
    QStringList types;
    for (const Json& r : h.state->community().relationships()) {
      const Json& nested = field(field(r, "user"), "id");
      // An entry may hold its person as a nested user or as a plain user_id, so the flat field is
      // used when the nested id is missing.
      if ((nested.is_null() ? stringAt(r, "user_id") : string(nested)) == "5") types << stringAt(r, "type");
    }
    EXPECT_EQ(types, s.types) << s.event << " " << s.d.dump();
  }
  // Five events, five steps: the repeated request counts as well, although it left the list
  // looking the same.
  EXPECT_EQ(h.state->community().relationshipsRevision(), 5);
}

// Two people type in the same channel and the relationship with one of them changes. Only that
// person may disappear, and the typing style has to be invalidated once so that it no longer
// reflects them.
TEST(Dispatcher, RelationshipChangeDropsThatPersonsTyping) {
  StateFixture h({.guilds = true, .texts = true});
  h.useTypingStyle();
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "5"}});
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "6"}});
  h.send("RELATIONSHIP_REMOVE", {{"user_id", "5"}});
  EXPECT_FALSE(h.state->community().typingPeople().contains("5"));
  EXPECT_TRUE(h.state->community().typingPeople().contains("6"));
  EXPECT_EQ(h.styleInvalidations, 1);
}

// Stored ids are texts; a payload that carries the same digits as a number
// is about something else and must not match.
struct NumericCase {
  const char* name;
  const char* event;
  Json d;
  // True if the event must have an effect. The text cases expect one, which proves that the number
  // cases fail to match because of the type and not because the event does nothing here.
  bool changes;
  // When set, only this list of the guild is looked at: an event of the open
  // guild resets its access state whatever the ids inside it match.
  const char* list = nullptr;
};

void PrintTo(const NumericCase& c, std::ostream* os) { *os << c.name; }

class NumericIds : public ::testing::TestWithParam<NumericCase> {};

// Builds a guild whose ids are plain digits, so that a loose comparison of the number 7 with the
// text "7" would find a match. Effects are looked for right after the send, without a frame.
TEST_P(NumericIds, ANumberNeverEqualsATextId) {
  const NumericCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  const Json channels = Json::array({{{"id", "8"}, {"guild_id", "7"}, {"type", "text"}}});
  const Json roles = Json::array({{{"id", "7"}}});
  // Replaces the fixture's guilds altogether. Guild "7" deliberately has a role with the same id,
  // as well as channel "8".
  h.state->community().setGuilds({Guild(Json{{"id", "7"}, {"roles", roles}, {"channels", channels}})});
  // Opened only after the replacement, so that both indexes refer to the new guild. Events for "7"
  // and "8" then concern the open place and can reset its access state.
  h.openGuildChannel(0, 0);
  // Gives the member removal cases someone to remove. The size check below expects exactly this
  // one member if nothing happened.
  h.state->community().receiveMember(Json{{"user", {{"id", "3"}}}}, "3", false);
  const qint64 generation = h.state->messages().messageAccessGeneration();
  // A copy and not a reference, since the send may change the record that it is compared with.
  const Json before = h.state->community().guilds()[0].json();
  h.send(c.event, c.d);
  if (c.list) {
    // Only the named list is compared. With guild "7" given as a text the generation may step in
    // any case, which would hide whether the inner id was matched.
    const Json& after = field(h.state->community().guilds()[0].json(), c.list);
    EXPECT_EQ(after != field(before, c.list), c.changes) << after.dump();
    return;
  }
  // An effect can show in three places, and one is enough. A removed member shows in the member
  // count, and a deleted message can show as a step of the generation, with no message stored
  // beforehand.
  const bool changed = h.state->messages().messageAccessGeneration() != generation ||
                       h.state->community().guilds()[0].json() != before || h.state->community().members().size() != 1;
  EXPECT_EQ(changed, c.changes);
}

// The cases come in pairs that differ in whether ids are texts or numbers. member_remove_number
// keeps user_id as the text "3", so the numeric guild alone has to stop it. The last four name a
// matching guild and vary only the inner id: 7 leaves the roles as they were, while "7" removes
// the role.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, NumericIds,
    ::testing::Values(
        NumericCase{"channel_update_text", "CHANNEL_UPDATE", {{"id", "8"}, {"guild_id", "7"}}, true},
        NumericCase{"channel_update_number", "CHANNEL_UPDATE", {{"id", 8}, {"guild_id", 7}}, false},
        NumericCase{"role_delete_text", "ROLE_DELETE", {{"guild_id", "7"}, {"id", "7"}}, true},
        NumericCase{"role_delete_number", "ROLE_DELETE", {{"guild_id", 7}, {"id", 7}}, false},
        NumericCase{"member_remove_text", "GUILD_MEMBER_REMOVE", {{"guild_id", "7"}, {"user_id", "3"}}, true},
        NumericCase{"member_remove_number", "GUILD_MEMBER_REMOVE", {{"guild_id", 7}, {"user_id", "3"}}, false},
        NumericCase{"message_delete_number", "MESSAGE_DELETE", {{"channel_id", 8}, {"id", "1"}}, false},
        NumericCase{"message_delete_text", "MESSAGE_DELETE", {{"channel_id", "8"}, {"id", "1"}}, true},
        NumericCase{
            "role_delete_text_guild_number_role", "ROLE_DELETE", {{"guild_id", "7"}, {"id", 7}}, false, "roles"},
        NumericCase{"role_delete_text_guild_text_role", "ROLE_DELETE", {{"guild_id", "7"}, {"id", "7"}}, true, "roles"},
        NumericCase{"channel_delete_text_guild_number_channel",
                    "CHANNEL_DELETE",
                    {{"guild_id", "7"}, {"id", 8}},
                    false,
                    "channels"},
        NumericCase{"channel_delete_text_guild_text_channel",
                    "CHANNEL_DELETE",
                    {{"guild_id", "7"}, {"id", "8"}},
                    true,
                    "channels"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
