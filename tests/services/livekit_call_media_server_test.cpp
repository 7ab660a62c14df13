// The media-server engine a peer-to-peer call moves to, over the voice
// engine of the media server and a room the test drives.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/async/clock.h"
#include "services/calls/livekit_call_media_server.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeRooms;

Json sfuAnswer() { return Json{{"url", "ws://127.0.0.1:7880"}, {"token", "secret-token"}, {"limits", Json::object()}}; }

struct VoiceEngine {
  FakeClock clock;
  FakeRooms rooms;
  std::unique_ptr<LiveKitVoice> voice;
  VoiceEngine() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
  }
};

TEST(CallMediaServerOnTheVoiceEngine, WithoutAnEngineThereIsNothingToMoveTo) {
  LiveKitCallMediaServer none([] { return static_cast<LiveKitVoice*>(nullptr); });
  EXPECT_FALSE(none.connected());
  EXPECT_FALSE(none.videoAllowed());
  EXPECT_THROW(await(none.join(sfuAnswer(), true)), std::runtime_error);
  // What has no engine to go to does nothing, and fails nothing.
  EXPECT_NO_THROW(await(none.leave()));
  EXPECT_NO_THROW(await(none.microphone(true)));
  EXPECT_NO_THROW(await(none.volume(QStringLiteral("u2"), 0.5)));
}

TEST(CallMediaServerOnTheVoiceEngine, TheMoveJoinsTheEnginesRoomAndLeavesIt) {
  VoiceEngine e;
  LiveKitCallMediaServer server([&e] { return e.voice.get(); });
  await(server.configure(Json{{"mode", "voice_activity"}}));
  EXPECT_FALSE(server.connected());
  await(server.join(sfuAnswer(), true));
  ASSERT_FALSE(e.rooms.made.empty());
  EXPECT_TRUE(e.rooms.last()->connected);
  EXPECT_TRUE(server.connected());
  EXPECT_EQ(server.videoAllowed(), e.voice->videoAllowed());
  await(server.deafen(true));
  EXPECT_TRUE(e.voice->deafened());
  await(server.leave());
  EXPECT_FALSE(server.connected());
}

TEST(CallMediaServerOnTheVoiceEngine, ItFollowsTheEngineOfTheMoment) {
  VoiceEngine first;
  VoiceEngine second;
  LiveKitVoice* current = first.voice.get();
  LiveKitCallMediaServer server([&current] { return current; });
  await(server.join(sfuAnswer(), true));
  EXPECT_TRUE(server.connected());
  current = second.voice.get();
  EXPECT_FALSE(server.connected());
  await(server.join(sfuAnswer(), true));
  EXPECT_EQ(second.rooms.made.size(), 1u);
  EXPECT_EQ(first.rooms.made.size(), 1u);
}

TEST(CallMediaServerOnTheVoiceEngine, CameraAndScreenAreRefusedUntilTheRoomSendsVideo) {
  VoiceEngine e;
  LiveKitCallMediaServer server([&e] { return e.voice.get(); });
  EXPECT_THROW(await(server.camera(true)), std::runtime_error);
  EXPECT_NO_THROW(await(server.camera(false)));
  EXPECT_THROW(await(server.share(true, ShareOptions{})), ScreenCaptureRefused);
  EXPECT_NO_THROW(await(server.share(false, ShareOptions{})));
  EXPECT_NO_THROW(await(server.setCameraEffects(Json::object())));
}

}  // namespace
}  // namespace kivora
