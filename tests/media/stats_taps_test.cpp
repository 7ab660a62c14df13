// What the peer puts back into webrtcbin's statistics: the selected pair's
// state and round trip, the candidates' types, each RTP stream's section and
// the level taps' audio levels and energy counters.
#include <gtest/gtest.h>

#include "platform/media/stats_taps.h"

namespace kivora {
namespace {

// As webrtcbin (1.22) answers: the pair without state or round trip, the
// candidates' types the wrong way round, no section and no levels.
QJsonObject webrtcbinReports() {
  // Only out-1 carries a timestamp, and in-3 has an SSRC that no tap in taps() holds, so it shows
  // what happens to an unmatched stream. SSRCs are JSON doubles here, and 3785507091 lies above
  // 2147483647, the largest signed 32-bit int: a lookup that read it with toInt would get the
  // default value and match nothing.
  return QJsonObject{
      {"transport-1", QJsonObject{{"type", "transport"}, {"selected-candidate-pair-id", "pair-1"}}},
      {"pair-1",
       QJsonObject{
           {"type", "candidate-pair"}, {"local-candidate-id", "cand-local"}, {"remote-candidate-id", "cand-remote"}}},
      {"cand-local", QJsonObject{{"type", "remote-candidate"}, {"candidate-type", "host"}}},
      {"cand-remote", QJsonObject{{"type", "local-candidate"}, {"candidate-type", "relay"}}},
      {"in-1", QJsonObject{{"type", "inbound-rtp"}, {"ssrc", 3785507091.0}, {"kind", "audio"}}},
      {"in-2", QJsonObject{{"type", "inbound-rtp"}, {"ssrc", 77.0}, {"kind", "video"}}},
      {"in-3", QJsonObject{{"type", "inbound-rtp"}, {"ssrc", 99.0}, {"kind", "audio"}}},
      {"out-1", QJsonObject{{"type", "outbound-rtp"}, {"ssrc", 106525677.0}, {"timestamp", 12.5}}},
      {"rin-1", QJsonObject{{"type", "remote-inbound-rtp"}, {"round-trip-time", 0.02}}},
      {"rin-2", QJsonObject{{"type", "remote-inbound-rtp"}, {"round-trip-time", 0.04}}},
      {"rin-3", QJsonObject{{"type", "remote-inbound-rtp"}, {"round-trip-time", -1.0}}},
  };
}

// Each tap is tied to a report by SSRC together with direction, so the values differ between taps:
// a level or mid that lands on the wrong report fails a check instead of passing by chance.
std::vector<StatsTap> taps() {
  StatsTap received;
  received.mid = QStringLiteral("1");
  received.ssrc = 3785507091u;
  received.audioLevel = 0.5;
  received.totalAudioEnergy = 0.75;
  received.totalSamplesDuration = 6.0;
  StatsTap video;
  video.mid = QStringLiteral("2");
  video.ssrc = 77;
  video.audio = false;
  StatsTap sent;
  sent.mid = QStringLiteral("0");
  sent.ssrc = 106525677u;
  sent.sent = true;
  sent.audioLevel = 0.25;
  sent.totalAudioEnergy = 0.5;
  sent.totalSamplesDuration = 4.0;
  // A received tap of the sent SSRC names nothing: directions must match.
  StatsTap wrongWay;
  // The mid 9 occurs in no other tap, so a match that ignored direction would show up as mid 9 on
  // out-1 or as a media-source_9 entry.
  wrongWay.mid = QStringLiteral("9");
  wrongWay.ssrc = 106525677u;
  return {received, video, sent, wrongWay};
}

TEST(MediaStatsTaps, TheSelectedPairSucceededWithTheMeanRtcpRoundTrip) {
  // The pair is reached through transport-1's selected-candidate-pair-id. Its round trip is the
  // mean of the usable remote-inbound-rtp values, (0.02 + 0.04) / 2 = 0.03; counting the -1.0 as
  // well would give about -0.31.
  const QJsonObject out = withStatsTaps(webrtcbinReports(), taps());
  const QJsonObject pair = out.value("pair-1").toObject();
  EXPECT_EQ(pair.value("state").toString(), QStringLiteral("succeeded"));
  EXPECT_TRUE(pair.value("nominated").toBool());
  EXPECT_TRUE(pair.value("selected").toBool());
  // A negative round trip (none known yet) is left out of the mean.
  EXPECT_NEAR(pair.value("current-round-trip-time").toDouble(), 0.03, 1e-12);
  // The pair's local and remote candidate ids decide the types here, since the reports' own type
  // fields come in swapped.
  EXPECT_EQ(out.value("cand-local").toObject().value("type").toString(), QStringLiteral("local-candidate"));
  EXPECT_EQ(out.value("cand-remote").toObject().value("type").toString(), QStringLiteral("remote-candidate"));
}

TEST(MediaStatsTaps, ReceivedStreamsCarryTheirSectionAndLevels) {
  const QJsonObject out = withStatsTaps(webrtcbinReports(), taps());
  const QJsonObject audio = out.value("in-1").toObject();
  EXPECT_EQ(audio.value("mid").toString(), QStringLiteral("1"));
  // Exact comparison of doubles holds because 0.5, 0.75 and 6.0 have exact binary forms and should
  // come through without arithmetic.
  EXPECT_EQ(audio.value("audio-level").toDouble(), 0.5);
  EXPECT_EQ(audio.value("total-audio-energy").toDouble(), 0.75);
  EXPECT_EQ(audio.value("total-samples-duration").toDouble(), 6.0);
  const QJsonObject video = out.value("in-2").toObject();
  EXPECT_EQ(video.value("mid").toString(), QStringLiteral("2"));
  EXPECT_FALSE(video.contains("audio-level")) << "a video stream has no audio level";
  const QJsonObject unknown = out.value("in-3").toObject();
  EXPECT_FALSE(unknown.contains("mid")) << "an SSRC no tap knows";
  EXPECT_FALSE(unknown.contains("audio-level"));
}

TEST(MediaStatsTaps, ASentAudioStreamNamesTheMediaSourceOfItsCapture) {
  const QJsonObject out = withStatsTaps(webrtcbinReports(), taps());
  const QJsonObject sent = out.value("out-1").toObject();
  EXPECT_EQ(sent.value("mid").toString(), QStringLiteral("0"));
  // The id is media-source_ followed by the tap's mid, here 0. This is an ASSERT because the
  // lookups below use that id as a key, and without the entry they would only compare defaults of
  // an empty object.
  ASSERT_EQ(sent.value("media-source-id").toString(), QStringLiteral("media-source_0"));
  const QJsonObject source = out.value("media-source_0").toObject();
  EXPECT_EQ(source.value("type").toString(), QStringLiteral("media-source"));
  EXPECT_EQ(source.value("kind").toString(), QStringLiteral("audio"));
  EXPECT_EQ(source.value("audio-level").toDouble(), 0.25);
  EXPECT_EQ(source.value("total-audio-energy").toDouble(), 0.5);
  EXPECT_EQ(source.value("total-samples-duration").toDouble(), 4.0);
  // The tap holds no time of its own; 12.5 is the timestamp of out-1, the stream that the source
  // feeds.
  EXPECT_EQ(source.value("timestamp").toDouble(), 12.5);
  EXPECT_FALSE(out.contains("media-source_9"));
}

TEST(MediaStatsTaps, APairWithItsOwnStateAndNoTransportStayAsTheyAre) {
  // pair-1 is the selected pair but already has a state and a round trip of 0.5, while rin-1
  // offers 0.02, so an overwrite would be visible. pair-2 lacks a state and is not selected.
  QJsonObject reports{
      {"pair-1", QJsonObject{{"type", "candidate-pair"}, {"state", "in-progress"}, {"current-round-trip-time", 0.5}}},
      {"pair-2", QJsonObject{{"type", "candidate-pair"}}},
      {"rin-1", QJsonObject{{"type", "remote-inbound-rtp"}, {"round-trip-time", 0.02}}},
      {"t", QJsonObject{{"type", "transport"}, {"selected-candidate-pair-id", "pair-1"}}}};
  const QJsonObject out = withStatsTaps(reports, {});
  EXPECT_EQ(out.value("pair-1").toObject().value("state").toString(), QStringLiteral("in-progress"));
  EXPECT_EQ(out.value("pair-1").toObject().value("current-round-trip-time").toDouble(), 0.5);
  EXPECT_FALSE(out.value("pair-2").toObject().contains("state")) << "not the selected pair";
  // Taps only add to reports that exist: with no outbound-rtp report, even the sent audio tap
  // creates no media source.
  EXPECT_TRUE(withStatsTaps(QJsonObject{}, taps()).isEmpty());
}

}  // namespace
}  // namespace kivora

namespace kivora {
namespace {

// Video figures webrtcbin reports for no stream: each received stream's
// decoded size and rate, each sent layer's encoded size and rate.
QJsonObject videoReports() {
  return QJsonObject{
      {"in-video", QJsonObject{{"type", "inbound-rtp"}, {"ssrc", 500.0}, {"kind", "video"}}},
      {"out-full", QJsonObject{{"type", "outbound-rtp"}, {"ssrc", 601.0}, {"kind", "video"}}},
      {"out-half", QJsonObject{{"type", "outbound-rtp"}, {"ssrc", 602.0}, {"kind", "video"}}},
      {"out-quiet", QJsonObject{{"type", "outbound-rtp"}, {"ssrc", 603.0}, {"kind", "video"}}},
  };
}

// Clearing audio matters, because the size and rate of a tap still marked as audio are not written
// to a report. An empty optional stands for a figure that is not known yet.
StatsTap videoTap(QString mid, quint32 ssrc, bool sent, std::optional<int> w, std::optional<int> h,
                  std::optional<double> fps) {
  StatsTap tap;
  tap.mid = std::move(mid);
  tap.ssrc = ssrc;
  tap.sent = sent;
  tap.audio = false;
  tap.frameWidth = w;
  tap.frameHeight = h;
  tap.framesPerSecond = fps;
  return tap;
}

TEST(StatsTapsFrames, ReceivedVideoGetsItsDecodedSizeAndRate) {
  const QJsonObject out =
      withStatsTaps(videoReports(), {videoTap(QStringLiteral("3"), 500, false, 1280, 720, 29.5)});
  const QJsonObject in = out.value("in-video").toObject();
  EXPECT_EQ(in.value("frame-width").toInt(), 1280);
  EXPECT_EQ(in.value("frame-height").toInt(), 720);
  EXPECT_DOUBLE_EQ(in.value("frames-per-second").toDouble(), 29.5);
  EXPECT_EQ(in.value("mid").toString(), QStringLiteral("3"));
}

TEST(StatsTapsFrames, EachSentLayerGetsItsOwnFigures) {
  // All three layers share mid 1, as they belong to one section, so only the SSRC can tell which
  // figures go to which report.
  const QJsonObject out = withStatsTaps(
      videoReports(), {videoTap(QStringLiteral("1"), 601, true, 1280, 720, 30.0),
                       videoTap(QStringLiteral("1"), 602, true, 640, 360, 15.0),
                       videoTap(QStringLiteral("1"), 603, true, std::nullopt, std::nullopt, std::nullopt)});
  EXPECT_EQ(out.value("out-full").toObject().value("frame-width").toInt(), 1280);
  EXPECT_EQ(out.value("out-half").toObject().value("frame-height").toInt(), 360);
  EXPECT_DOUBLE_EQ(out.value("out-half").toObject().value("frames-per-second").toDouble(), 15.0);
  // A layer that sends nothing yet has no figures, and no made-up ones.
  const QJsonObject quiet = out.value("out-quiet").toObject();
  // The check is for the key itself, since toInt on a missing key gives 0 and could not be told
  // from a reported width of 0.
  EXPECT_FALSE(quiet.contains("frame-width"));
  EXPECT_FALSE(quiet.contains("frames-per-second"));
  // No video figure lands on a received report of another SSRC.
  EXPECT_FALSE(out.value("in-video").toObject().contains("frame-width"));
}

TEST(StatsTapsFrames, RateFromTheFrameCounterOverTheInterval) {
  // The arguments are the earlier frame count and its time in milliseconds, then the later count
  // and time. An earlier count of -1 means there is none yet, so no rate results although 1000 ms
  // have passed.
  EXPECT_EQ(framesPerSecondOver(-1, 0, 30, 1000), std::nullopt);
  // 160 - 100 = 60 frames over 3000 - 1000 = 2000 ms makes 30 frames per second.
  EXPECT_DOUBLE_EQ(*framesPerSecondOver(100, 1000, 160, 3000), 30.0);
  // Both readings have the same time, so the interval is zero and there is nothing to divide by.
  EXPECT_EQ(framesPerSecondOver(100, 1000, 160, 1000), std::nullopt);
  // A counter that started again (a new track on the section) gives no rate.
  EXPECT_EQ(framesPerSecondOver(500, 1000, 20, 3000), std::nullopt);
}

TEST(StatsTapsFrames, AudioTapsAddNoVideoFigures) {
  StatsTap audio;
  audio.mid = QStringLiteral("0");
  // This is the SSRC of in-video and the direction matches too, so the tap does find the report;
  // only its being an audio tap keeps the 10 by 10 size out.
  audio.ssrc = 500;
  audio.frameWidth = 10;
  audio.frameHeight = 10;
  const QJsonObject out = withStatsTaps(videoReports(), {audio});
  EXPECT_FALSE(out.value("in-video").toObject().contains("frame-width"));
}

}  // namespace
}  // namespace kivora
