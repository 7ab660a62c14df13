// The voice area's own call rules on FakeClock: how long a call rings, and
// that an ended call is never made current again.
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Builds a call in which user 1, the account these fixtures are signed in as, is ringing.
// Json::array keeps the single participant a list.
Json ringingCall(const char* id) {
  return {{"id", id}, {"participants", Json::array({{{"user", {{"id", "1"}}}, {"state", "ringing"}}})}};
}

// Checks both sides of the limit: one millisecond before kRingMs the call still rings, and at
// kRingMs it is gone.
TEST(VoiceCalls, ACallRingsFor45SecondsThenStops) {
  StateFixture h({.guilds = true, .texts = true});
  VoiceArea& voice = h.state->voice();
  voice.ring(ringingCall("k1"));
  ASSERT_TRUE(voice.incomingCall().has_value());
  h.clock.advance(VoiceArea::kRingMs - 1);
  EXPECT_TRUE(voice.incomingCall().has_value());
  h.clock.advance(1);
  EXPECT_FALSE(voice.incomingCall().has_value());
}

// k2 starts at 30 s. At 60 s the time of k1 would have run out 15 s ago, but k2 is only 30 s old;
// at 75 s it reaches its own 45 s.
TEST(VoiceCalls, ANewRingStartsTheFullTimeAgain) {
  StateFixture h({.guilds = true, .texts = true});
  VoiceArea& voice = h.state->voice();
  voice.ring(ringingCall("k1"));
  h.clock.advance(30'000);
  voice.ring(ringingCall("k2"));
  h.clock.advance(30'000);
  ASSERT_TRUE(voice.incomingCall().has_value());
  EXPECT_EQ(stringAt(*voice.incomingCall(), "id"), QStringLiteral("k2"));
  h.clock.advance(15'000);
  EXPECT_FALSE(voice.incomingCall().has_value());
}

// The end arrives for a call that was not current here, and its id is still remembered.
// makeCallCurrent then returns false and leaves call() empty, while another id is accepted.
TEST(VoiceCalls, AnEndedCallIsNeverMadeCurrent) {
  StateFixture h({.guilds = true, .texts = true});
  VoiceArea& voice = h.state->voice();
  h.send("CALL_END", {{"call_id", "k1"}});
  EXPECT_FALSE(voice.makeCallCurrent(Json{{"id", "k1"}}));
  EXPECT_FALSE(voice.call().has_value());
  EXPECT_TRUE(voice.makeCallCurrent(Json{{"id", "k2"}}));
  EXPECT_EQ(stringAt(*voice.call(), "id"), QStringLiteral("k2"));
}

TEST(VoiceCalls, BackOnlineTheVoiceReconnectsAlsoWhenTheCallReconnectFails) {
  StateFixture h;
  VoiceArea& voice = h.state->voice();
  // A current call is needed, since without one only the voice reconnects.
  ASSERT_TRUE(voice.makeCallCurrent(Json{{"id", "k1"}}));
  h.calls->failReconnect = true;
  // Going offline first makes the next line a real return to the network.
  h.state->desktop().onlineChanged(false);
  h.state->desktop().onlineChanged(true);
  EXPECT_TRUE(waitUntil([&] { return h.voice->calls.contains("reconnect"); }, 2000));
  EXPECT_EQ(h.calls->calls.count("reconnect"), 1);
  EXPECT_EQ(h.voice->calls.count("reconnect"), 1);
  // The chain goes on with what comes after both.
  h.calls->failReconnect = false;
  h.state->desktop().onlineChanged(false);
  h.state->desktop().onlineChanged(true);
  // A second round reaching both sides shows that the earlier failure did not block later
  // reconnects.
  EXPECT_TRUE(waitUntil([&] { return h.voice->calls.count("reconnect") == 2; }, 2000));
  EXPECT_EQ(h.calls->calls.count("reconnect"), 2);
}

TEST(VoiceCalls, BackOnlineWithoutACallOnlyTheVoiceReconnects) {
  StateFixture h;
  h.state->desktop().onlineChanged(false);
  h.state->desktop().onlineChanged(true);
  EXPECT_TRUE(waitUntil([&] { return h.voice->calls.contains("reconnect"); }, 2000));
  // Checked after the voice reconnect was seen, so the handler has had time to run.
  EXPECT_FALSE(h.calls->calls.contains("reconnect"));
}

}  // namespace
}  // namespace kivora::test
