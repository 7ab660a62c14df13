// Voice-state, call, media-transfer, live and sound events, including the
// synthetic ones the voice side hands to the dispatcher.
#include <gtest/gtest.h>

#include <functional>

#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Drives gateway events through a fresh StateFixture and checks both the resulting state and what
// the voice and call fakes recorded. Two tables hold the bulk: VoiceCase rows send a list of
// events, CallCase rows send one, and each row may prepare the state first and brings its own
// check. The plain tests at the end cover a size limit, a failing step and events given straight
// to _gateway. Several checks compare a fake's whole call list, so order counts and any extra call
// fails them. A channel without an entry reads as an empty list here, the same as one with no
// records.
std::vector<Json> statesUnder(const KivoraState& s, const QString& channelId) {
  const auto found = s.voice().voiceStates().constFind(channelId);
  return found == s.voice().voiceStates().cend() ? std::vector<Json>() : found->records();
}

// Keeps the order of the stored records and the duplicates, so comparing with a one-element list
// also proves that the user is stored only once under that channel.
QStringList usersUnder(const KivoraState& s, const QString& channelId) {
  QStringList out;
  for (const Json& v : statesUnder(s, channelId)) out << stringAt(v, "user_id");
  return out;
}

// One row of the voice table. setup may be nullptr, which makes an empty std::function, while
// check is called unconditionally and must be set. The events are sent in the order listed.
struct VoiceCase {
  const char* name;
  std::function<void(StateFixture&)> setup;
  std::vector<std::pair<const char*, Json>> events;
  std::function<void(StateFixture&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of VoiceCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class VoiceEvents : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(VoiceEvents, KeepOneStatePerUserAndTellTheVoiceSide) {
  StateFixture h({.guilds = true, .texts = true});
  // Calling an empty std::function throws std::bad_function_call, so rows without a setup have to
  // be skipped here.
  if (GetParam().setup) GetParam().setup(h);
  for (const auto& [name, d] : GetParam().events) h.send(name, d);
  GetParam().check(h);
}

// Joined as a join leaves it: the own voice state reported, the channel
// current, the facade connected.
void inVoiceV1(StateFixture& h) {
  // The state is reported before the channel becomes current and connected. Sent afterwards, it
  // would count as an update of the own user in the current channel and record deafen and
  // microphone calls, which would break the rows that compare the exact list.
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}});
  // Picks the channel by position: index 2 of the fixture's first guild has to be v1. Reordering
  // the fixture's channels breaks this setup and the stage one below, which takes index 3.
  h.state->voice().enterVoiceChannel(h.state->community().guilds()[0].channels()[2]);
  h.voice->isConnected = true;
}

void onStageS1(StateFixture& h) {
  // Starts as speaker so that the later event with the audience role is a real change of role and
  // not a repeat.
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "s1"}, {"user_id", "1"}, {"stage_role", "speaker"}});
  h.state->voice().enterVoiceChannel(h.state->community().guilds()[0].channels()[3]);
  h.voice->isConnected = true;
}

// The name of each row becomes part of the test name, so it must be unique within its table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, VoiceEvents,
    ::testing::Values(
        VoiceCase{"move_keeps_one_state_under_the_new_channel",
                  nullptr,
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "A"}, {"user_id", "2"}, {"self_mute", true}}},
                   {"VOICE_STATE_UPDATE", {{"channel_id", "B"}, {"user_id", "2"}}}},
                  [](StateFixture& h) {
                    // A move carries only the new channel. User 2 must vanish from A although no
                    // event says that they left it.
                    EXPECT_TRUE(usersUnder(*h.state, "A").isEmpty());
                    // ASSERT rather than EXPECT, because the next check indexes element 0 and must
                    // not run on an empty list.
                    ASSERT_EQ(usersUnder(*h.state, "B"), QStringList{"2"});
                    EXPECT_TRUE(field(statesUnder(*h.state, "B")[0], "self_mute").is_null())
                        << "the previous state is looked up under the new channel";
                    // One step for each of the two events: the move counts once, not once for the
                    // removal from A and again for the insertion into B.
                    EXPECT_EQ(h.state->voice().voiceStatesRevision(), 2);
                  }},
        VoiceCase{"partial_update_in_the_same_channel_keeps_fields",
                  nullptr,
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "A"}, {"user", {{"id", "2"}}}, {"self_mute", true}}},
                   {"GOLIVE_UPDATE", {{"channel_id", "A"}, {"user_id", "2"}, {"self_stream", true}}}},
                  [](StateFixture& h) {
                    // The first event names the user as user.id and the second as user_id. A
                    // single record shows that both forms lead to the same user.
                    ASSERT_EQ(statesUnder(*h.state, "A").size(), 1u);
                    // GOLIVE_UPDATE does not mention self_mute, so the value can only come from
                    // the earlier event. Within one channel the fields merge, unlike in the move
                    // above.
                    EXPECT_EQ(field(statesUnder(*h.state, "A")[0], "self_mute"), true);
                    EXPECT_EQ(field(statesUnder(*h.state, "A")[0], "self_stream"), true);
                  }},
        VoiceCase{"left_removes_the_user_everywhere",
                  nullptr,
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "A"}, {"user_id", "2"}}},
                   {"VOICE_STATE_UPDATE", {{"channel_id", "A"}, {"user_id", "2"}, {"left", true}}}},
                  [](StateFixture& h) { EXPECT_TRUE(usersUnder(*h.state, "A").isEmpty()); }},
        VoiceCase{"joins_and_leaves_in_my_channel_play_sounds",
                  inVoiceV1,
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "2"}}},
                   {"VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "3"}}},
                   {"VOICE_STATE_UPDATE", {{"channel_id", "A"}, {"user_id", "2"}}}},
                  [](StateFixture& h) {
                    ASSERT_FALSE(h.voice->presences.empty());
                    // Users 1, 2 and 3 were in v1 and user 2 then moved to A, so the last recorded
                    // presence holds two entries, users 1 and 3.
                    EXPECT_EQ(h.voice->presences.back().size(), 2u);
                  }},
        VoiceCase{"golive_in_my_channel_plays_nothing",
                  inVoiceV1,
                  {{"GOLIVE_UPDATE", {{"channel_id", "v1"}, {"user_id", "2"}, {"self_stream", true}}}},
                  [](StateFixture& h) { EXPECT_EQ(h.voice->presences.size(), 1u); }},
        VoiceCase{"my_own_join_plays_nothing_and_moderates",
                  inVoiceV1,
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}, {"server_deaf", true}}}},
                  [](StateFixture& h) {
                    // server_deaf turns deafening on, yet the microphone still opens, as neither a
                    // self mute nor push-to-talk holds it back.
                    EXPECT_EQ(h.voice->calls, (QStringList{"deafen:on", "microphone:on"}));
                  }},
        VoiceCase{
            "becoming_stage_audience_silences_the_user",
            onStageS1,
            {{"VOICE_STATE_UPDATE",
              {{"channel_id", "s1"}, {"user_id", "1"}, {"stage_role", "audience"}, {"server_screen_blocked", true}}}},
            [](StateFixture& h) {
              // Silenced as audience, the blocked share stopped, then
              // the deafen and microphone state the reaction ends with.
              EXPECT_EQ(h.voice->calls, (QStringList{"microphone:off", "share:off", "deafen:off", "microphone:off"}));
              // The mute has to be kept in the state as well as sent to the facade, which is also
              // why the sequence above ends with the microphone off.
              EXPECT_TRUE(h.state->voice().selfMute());
            }},
        VoiceCase{"push_to_talk_keeps_the_microphone_closed",
                  [](StateFixture& h) {
                    inVoiceV1(h);
                    // Set before the event is sent, because the reaction to that event is what has
                    // to see the mode.
                    putSetting(*h.state, "voice", {{"mode", "push_to_talk"}});
                  },
                  {{"VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}}}},
                  [](StateFixture& h) {
                    // Without server_deaf the deafening goes off, and the push-to-talk mode turns
                    // the final microphone step from on to off.
                    EXPECT_EQ(h.voice->calls, (QStringList{"deafen:off", "microphone:off"}));
                  }},
        VoiceCase{"voice_room_events_reach_the_facade",
                  nullptr,
                  {{"VOICE_SIGNAL", {{"channel_id", "v1"}}},
                   {"VOICE_TRANSPORT_UPDATE", {{"channel_id", "v1"}}},
                   {"VOICE_PEER_TRANSFER", {{"channel_id", "v1"}, {"user_id", "2"}}}},
                  [](StateFixture& h) {
                    // No setup ran, so the user is in no voice channel. These three events are
                    // passed on regardless, once each and in order of arrival.
                    EXPECT_EQ(h.voice->calls, (QStringList{"signal:v1", "transport:v1", "peerTransferred:2"}));
                  }},
        VoiceCase{"live_state_merges_and_removes",
                  nullptr,
                  {{"LIVE_STATE", {{"user_id", "2"}, {"live", true}, {"live_id", "L1"}, {"title", "a"}}},
                   {"LIVE_STATE", {{"user_id", "2"}, {"live", true}, {"viewers", 3}}},
                   {"LIVE_STATE", {{"user_id", "3"}, {"live", true}, {"live_id", "L3"}}},
                   {"LIVE_STATE", {{"user_id", "3"}, {"live", false}, {"live_id", "other"}}},
                   {"LIVE_STATE", {{"live", true}}}},
                  [](StateFixture& h) {
                    EXPECT_EQ(h.state->voice().liveNow().size(), 2);
                    // The second event for user 2 has viewers but no title, so the surviving "a"
                    // shows that the entry was merged and not replaced.
                    EXPECT_EQ(stringAt(h.state->voice().liveNow().value("2"), "title"), QStringLiteral("a"));
                    // Five events were sent but only four steps are expected, so one of them must
                    // leave the revision untouched.
                    EXPECT_EQ(h.state->voice().liveNowRevision(), 4);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a call with two participants, where user 1 is the own user. The own entry is identified
// by user.id and the other by user_id, so code reading the participants meets both forms.
Json callWithMyState(const char* id, const char* myState) {
  return {{"id", id},
          {"participants",
           Json::array({{{"user", {{"id", "1"}}}, {"state", myState}}, {{"user_id", "2"}, {"state", "joined"}}})}};
}

// One row of the call table. It holds a single event, so whatever has to happen earlier belongs in
// setup.
struct CallCase {
  const char* name;
  std::function<void(StateFixture&)> setup;
  const char* event;
  Json d;
  std::function<void(StateFixture&)> check;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class CallEvents : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallEvents, FollowTheRingingAndCurrentCall) {
  StateFixture h({.guilds = true, .texts = true});
  if (GetParam().setup) GetParam().setup(h);
  // Setup and event share one fixture, so calls recorded by the fakes during setup would show up
  // in the exact lists checked below.
  h.send(GetParam().event, GetParam().d);
  GetParam().check(h);
}

// As an accepted call leaves it: current, with this device's media ownership.
void currentCall(StateFixture& h) {
  // A failing ASSERT returns only from this helper. The test body still sends its event and runs
  // its check, so later failures in the same row may merely follow from this one.
  ASSERT_TRUE(h.state->voice().makeCallCurrent(callWithMyState("k1", "joined")));
  // The transfer rows depend on this value: "own-1" as from_ownership_id matches the held
  // ownership, "own-2" does not.
  h.state->voice().holdMediaOwnership(QStringLiteral("own-1"));
}
void ringing(StateFixture& h) { h.state->voice().ring(callWithMyState("k1", "ringing")); }

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, CallEvents,
    ::testing::Values(
        CallCase{"update_where_i_left_ends_the_call_locally", currentCall, "CALL_UPDATE", callWithMyState("k1", "left"),
                 [](StateFixture& h) {
                   // The own participant's state decides here: "left" ends the call on this device
                   // even though user 2 is still joined.
                   EXPECT_FALSE(h.state->voice().call().has_value());
                   EXPECT_TRUE(h.calls->calls.contains("close"));
                   // An update that ends the call must not also be handed to the engine as an
                   // ordinary update.
                   EXPECT_FALSE(h.calls->calls.contains("update:k1"));
                 }},
        CallCase{"update_of_the_current_call_reaches_the_engine",
                 currentCall,
                 "CALL_UPDATE",
                 {{"call", {{"id", "k1"}, {"topic", "t"}}}},
                 [](StateFixture& h) {
                   EXPECT_EQ(h.calls->calls, QStringList{"update:k1"});
                   EXPECT_EQ(stringAt(*h.state->voice().call(), "topic"), QStringLiteral("t"));
                   // The event carries only id and topic, wrapped in "call", whereas other rows
                   // put the call at the top level. Both participants survive because the update
                   // is merged into the stored call.
                   EXPECT_EQ(field(*h.state->voice().call(), "participants").size(), 2u);
                 }},
        CallCase{"update_answered_elsewhere_stops_the_ringing", ringing, "CALL_UPDATE",
                 callWithMyState("k1", "accepted"),
                 [](StateFixture& h) { EXPECT_FALSE(h.state->voice().incomingCall().has_value()); }},
        CallCase{"update_still_ringing_merges",
                 ringing,
                 "CALL_UPDATE",
                 {{"id", "k1"}, {"video", true}},
                 [](StateFixture& h) {
                   // The update says nothing about the own participant, so the call counts as
                   // still ringing and only gains the video field.
                   ASSERT_TRUE(h.state->voice().incomingCall().has_value());
                   EXPECT_EQ(field(*h.state->voice().incomingCall(), "video"), true);
                 }},
        CallCase{"signal_before_the_engine_took_the_call_waits",
                 currentCall,
                 "CALL_SIGNAL",
                 {{"call_id", "k1"}, {"sdp", "x"}},
                 [](StateFixture& h) {
                   // The call is current but the engine's runningId has not been set to k1, so the
                   // signal is kept as pending instead of being sent or lost.
                   EXPECT_EQ(h.state->voice().pendingCallSignals().size(), 1u);
                   EXPECT_TRUE(h.calls->calls.isEmpty());
                 }},
        CallCase{"signal_for_the_running_call_reaches_the_engine",
                 [](StateFixture& h) {
                   currentCall(h);
                   // The only difference from the row before: with the engine running k1, the
                   // signal goes straight through and nothing is queued.
                   h.calls->runningId = QStringLiteral("k1");
                 },
                 "CALL_SIGNAL",
                 {{"call_id", "k1"}},
                 [](StateFixture& h) {
                   EXPECT_EQ(h.calls->calls, QStringList{"signal:k1"});
                   EXPECT_TRUE(h.state->voice().pendingCallSignals().empty());
                 }},
        CallCase{"signal_for_another_call_is_dropped",
                 currentCall,
                 "CALL_SIGNAL",
                 {{"call_id", "k9"}},
                 [](StateFixture& h) { EXPECT_TRUE(h.state->voice().pendingCallSignals().empty()); }},
        CallCase{"peer_transfer_of_the_current_call",
                 currentCall,
                 "CALL_PEER_TRANSFER",
                 {{"call_id", "k1"}, {"user_id", "2"}, {"media_ownership_id", "m2"}},
                 [](StateFixture& h) { EXPECT_EQ(h.calls->calls, QStringList{"peerTransferred:2/-/m2"}); }},
        CallCase{"peer_transfer_of_another_call",
                 currentCall,
                 "CALL_PEER_TRANSFER",
                 {{"call_id", "k2"}, {"user_id", "2"}},
                 [](StateFixture& h) { EXPECT_TRUE(h.calls->calls.isEmpty()); }},
        CallCase{"end_of_an_unknown_call_only_records_it",
                 currentCall,
                 "CALL_END",
                 {{"id", "k7"}},
                 [](StateFixture& h) {
                   // The id is remembered although no such call was ringing or current, and the
                   // current call k1 stays. This row names the call with "id", the next ones with
                   // "call_id".
                   EXPECT_TRUE(h.state->voice().handledCalls().contains("k7"));
                   EXPECT_TRUE(h.state->voice().call().has_value());
                 }},
        CallCase{"end_of_the_ringing_call",
                 ringing,
                 "CALL_END",
                 {{"call_id", "k1"}},
                 [](StateFixture& h) { EXPECT_FALSE(h.state->voice().incomingCall().has_value()); }},
        CallCase{"end_of_the_current_call",
                 currentCall,
                 "CALL_END",
                 {{"call_id", "k1"}},
                 [](StateFixture& h) { EXPECT_FALSE(h.state->voice().call().has_value()); }},
        CallCase{"media_taken_by_another_device_of_this_family",
                 currentCall,
                 "MEDIA_SESSION_TRANSFER",
                 {{"from_family", "family-a"}, {"kind", "call"}, {"target", "k1"}, {"from_ownership_id", "own-1"}},
                 [](StateFixture& h) {
                   // Family, kind, target and ownership all match the current call here, so it
                   // ends and the ownership is released. The next two rows change one value each,
                   // first the ownership and then the family, and the call must stay.
                   EXPECT_FALSE(h.state->voice().call().has_value());
                   EXPECT_FALSE(h.state->voice().heldMediaOwnership().has_value());
                 }},
        CallCase{"media_transfer_with_another_ownership_does_nothing",
                 currentCall,
                 "MEDIA_SESSION_TRANSFER",
                 {{"from_family", "family-a"}, {"kind", "call"}, {"target", "k1"}, {"from_ownership_id", "own-2"}},
                 [](StateFixture& h) { EXPECT_TRUE(h.state->voice().call().has_value()); }},
        CallCase{"media_transfer_of_another_family_does_nothing",
                 currentCall,
                 "MEDIA_SESSION_TRANSFER",
                 {{"from_family", "family-b"}, {"kind", "call"}, {"target", "k1"}, {"from_ownership_id", "own-1"}},
                 [](StateFixture& h) { EXPECT_TRUE(h.state->voice().call().has_value()); }},
        CallCase{"media_transfer_of_my_voice_channel",
                 [](StateFixture& h) {
                   inVoiceV1(h);
                   // inVoiceV1 does not take media ownership, so it is added here. The event has
                   // to name the same ownership before the channel is given up.
                   h.state->voice().holdMediaOwnership(QStringLiteral("own-1"));
                 },
                 "MEDIA_SESSION_TRANSFER",
                 {{"from_family", "family-a"}, {"kind", "voice"}, {"target", "v1"}, {"from_ownership_id", "own-1"}},
                 [](StateFixture& h) {
                   // Both sides must follow: the state forgets the channel and the facade is told
                   // to leave.
                   EXPECT_FALSE(h.state->voice().voiceChannel().has_value());
                   EXPECT_TRUE(h.voice->calls.contains("leave"));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, HandledCallsKeepTheNewest200) {
  StateFixture h({.guilds = true, .texts = true});
  // Sends k0 to k204, five more than are kept. The oldest five, k0 to k4, fall out, which leaves
  // k5 first and k204 last, so the order of arrival must be preserved.
  for (int i = 0; i < 205; ++i) h.send("CALL_END", {{"call_id", "k" + std::to_string(i)}});
  EXPECT_EQ(h.state->voice().handledCalls().size(), 200);
  EXPECT_EQ(h.state->voice().handledCalls().first(), QStringLiteral("k5"));
  EXPECT_EQ(h.state->voice().handledCalls().last(), QStringLiteral("k204"));
}

TEST(Dispatcher, AFailingCallStepSetsTheFailureAndTheChainGoesOn) {
  StateFixture h({.guilds = true, .texts = true});
  // Makes the engine fake fail on updates, so the CALL_UPDATE below fails inside the dispatcher's
  // call step.
  h.calls->failUpdates = true;
  ASSERT_TRUE(h.state->voice().makeCallCurrent(callWithMyState("k1", "joined")));
  h.state->_gateway(Json{{"t", "CALL_UPDATE"}, {"d", {{"id", "k1"}}}});
  EXPECT_EQ(h.state->session().failure(), QStringLiteral("The call could not be completed."));
  // Sent after the failure on purpose: the call can only end if the failed step did not block the
  // events behind it.
  h.state->_gateway(Json{{"t", "CALL_END"}, {"d", {{"call_id", "k1"}}}});
  EXPECT_FALSE(h.state->voice().call().has_value());
}

TEST(Dispatcher, SyntheticEventsFromTheVoiceSideTakeTheSamePath) {
  StateFixture h({.guilds = true, .texts = true});
  // Clears what building the fixture has counted, so that the notification check at the end covers
  // only the two events below.
  h.resetCounts();
  // Shaped like the stage role change the voice side reports.
  h.state->_gateway(
      Json{{"t", "VOICE_STATE_UPDATE"}, {"d", {{"channel_id", "s1"}, {"user_id", "4"}, {"stage_role", "speaker"}}}});
  h.state->_gateway(Json{{"t", "GUILD_CREATE"}, {"d", {{"id", "g7"}, {"name", "From a live"}}}});
  // Runs one frame after both events. They share a single notification, so a frame between them
  // would change what the last check measures.
  h.frame();
  EXPECT_EQ(usersUnder(*h.state, "s1"), QStringList{"4"});
  EXPECT_EQ(h.state->community().guilds().last().id(), QStringLiteral("g7"));
  EXPECT_EQ(h.notifications, 1);
}

}  // namespace
}  // namespace kivora::test
