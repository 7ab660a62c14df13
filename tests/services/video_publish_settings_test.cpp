// How the media-server engine captures its cameras and screens: the main
// share's size, rate and bitrate per quality and session limit, the extra
// screen's own stream, the camera's capture, and the window a source names.
#include <gtest/gtest.h>

#include "services/voice/audio_quality.h"
#include "services/voice/livekit/video_publish_settings.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

// Checks the options that three builders return for a main share, an extra screen and a camera,
// and the window id parsed from a source string. Two parameterized suites take their inputs and
// expected values from case tables read by loadCases, so a new case there needs no new code. The
// two plain tests at the end pin literal values instead.
class ScreenPublishSettings : public ::testing::TestWithParam<test::CaseRow> {};

TEST_P(ScreenPublishSettings, FollowTheQualityAndTheSessionLimit) {
  const Json& row = GetParam().row;
  // A row marked "unreadable" fails here, before any of its fields are used.
  ASSERT_FALSE(row.contains("unreadable"));
  const VideoPublishOptions o = screenPublishOptions(QStringLiteral("screen:0"), string(row["quality"]), row["limits"]);
  EXPECT_EQ(o.source, TrackSource::ScreenShare);
  EXPECT_EQ(o.width, row["width"].get<int>());
  EXPECT_EQ(o.height, row["height"].get<int>());
  EXPECT_EQ(o.maxFramerate, row["fps"].get<int>());
  EXPECT_EQ(o.maxBitrate, row["bitrate"].get<int>());
  // The main share and its audio share one group at the subscribers.
  EXPECT_EQ(o.streamName, kPrimaryStreamName);
  // "screen:0" names a whole screen, so no window id may come out of it.
  EXPECT_FALSE(o.window.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenPublishSettings,
                         testing::ValuesIn(test::loadCases("services", "video_publish_settings")), test::rowName);

class ScreenSourceWindow : public ::testing::TestWithParam<test::CaseRow> {};

TEST_P(ScreenSourceWindow, IsReadFromTheSourceId) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const std::optional<quint64> window = sourceWindow(string(row["source"]));
  // A null in the table means the source names no window; any other value is the 64-bit id
  // expected.
  if (row["window"].is_null()) {
    EXPECT_FALSE(window.has_value());
  } else {
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(*window, row["window"].get<quint64>());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenSourceWindow,
                         testing::ValuesIn(test::loadCases("services", "video_publish_settings_windows")),
                         test::rowName);

TEST(VideoPublishSettings, AnExtraScreenHasAStreamOfItsOwnAndTheWindowItNames) {
  const VideoPublishOptions o =
      extraScreenPublishOptions(QStringLiteral("window:77"), QStringLiteral("TRK1"), Json{{"max_bitrate", 800000}});
  // The track id is built into the stream name, so TRK1 gives a name distinct from
  // kPrimaryStreamName.
  EXPECT_EQ(o.streamName, QStringLiteral("kivora-silent-screen-TRK1-"));
  EXPECT_EQ(o.trackId, QStringLiteral("TRK1"));
  EXPECT_EQ(o.window, std::optional<quint64>(77));
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.maxFramerate, 30);
  // The session's max_bitrate of 800000 comes through unchanged.
  EXPECT_EQ(o.maxBitrate, 800000);
}

TEST(VideoPublishSettings, ACameraCapturesAt720p30OnItsDevice) {
  const VideoPublishOptions o = cameraPublishOptions(QStringLiteral("/dev/video2"), Json::object());
  EXPECT_EQ(o.source, TrackSource::Camera);
  EXPECT_EQ(o.device, std::optional<QString>(QStringLiteral("/dev/video2")));
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.maxFramerate, 30);
  // Empty limits leave the camera at 1,500,000, while a max_bitrate of 700000 below brings it down
  // to 700000.
  EXPECT_EQ(o.maxBitrate, 1'500'000);
  EXPECT_EQ(o.streamName, kPrimaryStreamName);
  EXPECT_EQ(cameraPublishOptions(std::nullopt, Json{{"max_bitrate", 700000}}).maxBitrate, 700000);
}

}  // namespace
}  // namespace kivora
