// The data saver and the microphone when the voice options change during a
// call: every peer that follows the watch protocol learns at once that our
// screens should come at a quarter of their size, and on the media server
// the microphone is brought in line with the new options.
#include <gtest/gtest.h>

#include "call_engine_fakes.h"

namespace kivora::test {
namespace {

TEST(CallDataSaver, TurningItOnMidCallAsksEveryPeerForQuarterSizeScreens) {
  VideoCall c;
  for (EngineLink* link : c.media.links) {
    c.demand(link, Json::array());
    link->channelTexts.clear();
  }
  await(c.engine.configure(Json{{"stream_data_saver", true}}));
  for (EngineLink* link : c.media.links) {
    ASSERT_FALSE(link->channelTexts.isEmpty());
    EXPECT_EQ(c.lastSources(link)["screen_save_data"], true);
  }

  // The same setting again sends nothing; turning it off sends full size.
  for (EngineLink* link : c.media.links) link->channelTexts.clear();
  await(c.engine.configure(Json{{"stream_data_saver", true}, {"app_volume", 0.5}}));
  for (EngineLink* link : c.media.links) EXPECT_TRUE(link->channelTexts.isEmpty());
  await(c.engine.configure(Json{{"stream_data_saver", false}}));
  for (EngineLink* link : c.media.links) EXPECT_EQ(c.lastSources(link)["screen_save_data"], false);
}

TEST(CallDataSaver, APeerWithoutTheWatchProtocolIsNotAskedOverTheChannel) {
  VideoCall c;
  EngineLink* follower = c.media.links[0];
  EngineLink* silent = c.media.links[1];
  c.demand(follower, Json::array());
  follower->channelTexts.clear();
  silent->channelTexts.clear();
  await(c.engine.configure(Json{{"stream_data_saver", true}}));
  EXPECT_FALSE(follower->channelTexts.isEmpty());
  EXPECT_TRUE(silent->channelTexts.isEmpty()) << "it takes every screen at full size anyway";
}

TEST(CallDataSaver, OnTheMediaServerTheMicrophoneFollowsTheNewOptions) {
  Engine e;
  e.begin();
  await(e.engine.switchToSfu());
  ASSERT_EQ(e.engine.pathLabel(), QStringLiteral("sfu"));
  await(e.engine.microphone(false));
  e.server.calls.clear();
  await(e.engine.configure(Json{{"stream_data_saver", true}}));
  EXPECT_EQ(e.server.calls, QStringList{QStringLiteral("microphone:0")})
      << "the muted microphone stays closed on the media server";
}

// The microphone's gain and a silence reach the media server after a move.
TEST(CallDataSaver, GainAndSilenceReachTheMediaServer) {
  Engine e;
  e.begin();
  await(e.engine.switchToSfu());
  e.server.calls.clear();
  await(e.engine.microphoneGain(0.5));
  e.engine.silence();
  EXPECT_EQ(e.server.calls, (QStringList{QStringLiteral("gain:0.5"), QStringLiteral("silence")}));
  EXPECT_TRUE(e.engine.microphoneMuted());
}

TEST(CallDataSaver, ASilenceEndsTheLocalSpeechAtOnce) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  e.media.links[0]->stats = {Json{
      {"type", "media-source"}, {"id", "src"}, {"kind", "audio"}, {"trackIdentifier", "mic-1"}, {"audioLevel", 0.3}}};
  e.clock.advance(MeshCallEngine::kSpeechMs);
  ASSERT_TRUE(e.engine.localSpeaking());
  e.engine.silence();
  EXPECT_FALSE(e.engine.localSpeaking()) << "not only after the next reading";
  EXPECT_EQ(e.engine.level(), 0.0);
}

}  // namespace
}  // namespace kivora::test
