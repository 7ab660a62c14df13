// What each sender of a call sends one peer: screen formats and limits, the
// source scale, and the encodings the adaptation, the peer's screen demand
// and the session's limits give.
#include <gtest/gtest.h>

#include "services/calls/sender_tuning.h"

namespace kivora {
namespace {

// Builds VideoSenderInput values by hand, turns them into encodings with videoEncoding and
// audioEncoding, and compares the resulting bitrate, scale, frame rate and active flag. The
// helpers beneath, limitedScreenQuality, screenFormat and screenSourceScale, are checked alone
// first. An encoding depends on the sender, on a CallAdaptation that remembers its samples, and on
// the peer's ScreenDemand. A default ScreenDemand is a peer that has sent no demand yet, while
// watching() feeds one in as the JSON message that accept() parses.
ScreenDemand watching(std::vector<const char*> screens, bool saveData) {
  Json list = Json::array();
  for (const char* id : screens) list.push_back(id);
  ScreenDemand demand;
  // A refused message fails the test here but does not stop it, so the expectations of the caller
  // still run on whatever demand is left.
  EXPECT_TRUE(
      demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", list}, {"screen_save_data", saveData}}));
  return demand;
}

TEST(SenderAdaptationScreen, AQualityIsLimitedByTheSessionsLargestScreen) {
  const Json limits = {{"max_screen", "1080p30"}};
  // The limit only lowers a quality: 1080p60 comes down to 1080p30, while 480p30 is below the
  // limit and stays.
  EXPECT_EQ(limitedScreenQuality(QStringLiteral("1080p60"), limits), QStringLiteral("1080p30"));
  EXPECT_EQ(limitedScreenQuality(QStringLiteral("480p30"), limits), QStringLiteral("480p30"));
  EXPECT_EQ(limitedScreenQuality(QStringLiteral("1080p60"), Json::object()), QStringLiteral("720p30"))
      << "no limit counts as 720p30";
  // A quality name that is not known falls to 720p30, not to the limit, even where the limit would
  // allow more.
  EXPECT_EQ(limitedScreenQuality(QStringLiteral("4k"), Json{{"max_screen", "1080p60"}}), QStringLiteral("720p30"));
  EXPECT_EQ(screenFormat(QStringLiteral("1080p60")).frameRate, 60);
  EXPECT_EQ(screenFormat(QStringLiteral("480p30")).width, 854);
  EXPECT_EQ(screenFormat(QStringLiteral("whatever")).height, 720);
}

TEST(SenderAdaptationScreen, ALargerSourceIsScaledDownToItsFormat) {
  EXPECT_DOUBLE_EQ(screenSourceScale(std::pair{2560.0, 1440.0}, screenFormat(QStringLiteral("720p30"))), 2.0);
  // The side that needs the stronger reduction decides: here the height asks for 1600 / 720, about
  // 2.22.
  EXPECT_DOUBLE_EQ(screenSourceScale(std::pair{1280.0, 1600.0}, screenFormat(QStringLiteral("720p30"))),
                   1600.0 / 720.0);
  // 600 / 720 would be below 1, which would enlarge the picture, so the scale stops at 1.0.
  EXPECT_DOUBLE_EQ(screenSourceScale(std::pair{800.0, 600.0}, screenFormat(QStringLiteral("720p30"))), 1.0);
  EXPECT_DOUBLE_EQ(screenSourceScale(std::nullopt, screenFormat(QStringLiteral("720p30"))), 1.0);
  // A size with a zero side counts as unknown, just like no size at all, and leaves the source
  // unscaled.
  EXPECT_DOUBLE_EQ(screenSourceScale(std::pair{0.0, 1440.0}, screenFormat(QStringLiteral("720p30"))), 1.0);
}

TEST(SenderAdaptationScreen, ARoomOfThreeSendsEachPeerACameraOfAtMost500Kbits) {
  VideoSenderInput camera;
  camera.roomPeers = 3;
  const VideoEncoding encoding = videoEncoding(camera, CallAdaptation(), ScreenDemand());
  EXPECT_EQ(encoding.maxBitrate, 500'000);
  EXPECT_EQ(encoding.degradationPreference, QStringLiteral("maintain-framerate"));
  EXPECT_FALSE(encoding.maxFramerate.has_value());
  EXPECT_TRUE(encoding.active);
  // The room is set back to zero peers because the cap of 500,000 for three would otherwise lie
  // below the session limit tested here.
  camera.roomPeers = 0;
  camera.limits = {{"max_bitrate", 900000.7}};
  EXPECT_EQ(videoEncoding(camera, CallAdaptation(), ScreenDemand()).maxBitrate, 900'000) << "the limit, truncated";
}

TEST(SenderAdaptationScreen, ASavingWatcherGetsTheScreenAtAQuarterAndAtMost350Kbits) {
  VideoSenderInput screen;
  screen.screen = true;
  screen.trackId = QStringLiteral("scr");
  // A source already halved to fit its format; saving has to go beyond this to at least 4.0, and
  // without saving 2.0 remains.
  screen.sourceScale = 2.0;
  const VideoEncoding saving = videoEncoding(screen, CallAdaptation(), watching({"scr"}, true));
  EXPECT_TRUE(saving.active);
  EXPECT_GE(saving.scaleResolutionDownBy, 4.0);
  EXPECT_LE(saving.maxBitrate, 350'000);
  EXPECT_EQ(saving.degradationPreference, QStringLiteral("maintain-resolution"));
  const VideoEncoding plain = videoEncoding(screen, CallAdaptation(), watching({"scr"}, false));
  EXPECT_DOUBLE_EQ(plain.scaleResolutionDownBy, 2.0) << "the source's own scale";
  EXPECT_EQ(plain.maxBitrate, 2'500'000);
  EXPECT_EQ(plain.maxFramerate, 30);
  screen.shareQuality = QStringLiteral("1080p60");
  // The limit must be raised along with the quality: without max_screen, 1080p60 would be cut to
  // 720p30 and the rate would stay at 30.
  screen.limits = {{"max_screen", "1080p60"}};
  EXPECT_EQ(videoEncoding(screen, CallAdaptation(), ScreenDemand()).maxFramerate, 60);
}

TEST(SenderAdaptationScreen, AScreenThePeerDoesNotWatchIsInactiveAndSoIsItsSound) {
  VideoSenderInput screen;
  screen.screen = true;
  screen.trackId = QStringLiteral("scr");
  EXPECT_TRUE(videoEncoding(screen, CallAdaptation(), ScreenDemand()).active) << "every screen until a demand came";
  // Once a demand has come, its list is complete: a screen it does not name is not sent to this
  // peer.
  const ScreenDemand elsewhere = watching({"other"}, false);
  EXPECT_FALSE(videoEncoding(screen, CallAdaptation(), elsewhere).active);
  screen.trackId.reset();
  EXPECT_FALSE(videoEncoding(screen, CallAdaptation(), watching({"scr"}, false)).active) << "a track without id";
  // The sound of a screen is matched by the screen's track id. Being inactive does not change its
  // bitrate, which still reads 96,000.
  const AudioEncoding sound = audioEncoding(true, QStringLiteral("scr"), Json::object(), elsewhere);
  EXPECT_FALSE(sound.active);
  EXPECT_EQ(sound.maxBitrate, 96'000);
  EXPECT_TRUE(audioEncoding(true, QStringLiteral("scr"), Json::object(), watching({"scr"}, false)).active);
  // The first argument false means the sound belongs to no screen, so a demand for other screens
  // leaves it active. The 500,000 asked for is cut to the top of the range.
  const AudioEncoding microphone = audioEncoding(false, std::nullopt, Json{{"audio_bitrate", 500000}}, elsewhere);
  EXPECT_TRUE(microphone.active);
  EXPECT_EQ(microphone.maxBitrate, 384'000) << "the session's audio bitrate, within its range";
}

TEST(SenderAdaptationScreen, TheAvailableBitrateIsSharedAmongTheVideoSendersAndTheLevelScales) {
  VideoSenderInput camera;
  camera.videoSenders = 2;
  camera.available = 1'000'000;
  CallAdaptation adaptation;
  // 1,000,000 over two senders is 500,000 each, and 80 % of that is 400,000. This must be read
  // before the sample below, which changes the adaptation for later calls.
  EXPECT_EQ(videoEncoding(camera, adaptation, ScreenDemand()).maxBitrate, 400'000) << "80 % of half";
  // A single bad sample is enough to lower the level, with no further readings needed.
  adaptation.sample(QStringLiteral("bad"), 0);
  const VideoEncoding minimal = videoEncoding(camera, adaptation, ScreenDemand());
  EXPECT_EQ(minimal.maxBitrate, 225'000);
  EXPECT_DOUBLE_EQ(minimal.scaleResolutionDownBy, 4.0);
}

}  // namespace
}  // namespace kivora
