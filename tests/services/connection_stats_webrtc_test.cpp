// webrtcbin's statistics under their W3C names, read by the digest.
#include <gtest/gtest.h>

#include "services/voice/livekit/webrtc_stats.h"

namespace kivora {
namespace {

// A hyphen disappears and the letter after it becomes upper case, so "bytes-received" gives
// "bytesReceived". The last case holds the edge: a hyphen at the very start raises nothing, and
// "-lead" gives "lead", not "Lead".
TEST(ConnectionStatsWebrtc, NamesBecomeW3CNames) {
  EXPECT_EQ(w3cStatName(QStringLiteral("bytes-received")), QStringLiteral("bytesReceived"));
  EXPECT_EQ(w3cStatName(QStringLiteral("selected-candidate-pair-id")), QStringLiteral("selectedCandidatePairId"));
  EXPECT_EQ(w3cStatName(QStringLiteral("jitter")), QStringLiteral("jitter"));
  EXPECT_EQ(w3cStatName(QStringLiteral("-lead")), QStringLiteral("lead"));
}

TEST(ConnectionStatsWebrtc, ReportsFeedTheDigest) {
  const Json first{
      {"RTCInboundRTPAudioStream_1",
       {{"type", "inbound-rtp"}, {"bytes-received", 1000}, {"packets-received", 100}, {"packets-lost", 0}}},
      {"odd", {{"bytes-received", 5}}},
      {"RTCTransport_0", {{"type", "transport"}, {"selected-candidate-pair-id", "pair"}}}};
  const std::vector<ConnectionStat> stats = connectionStatsFromWebrtc(first);
  ASSERT_EQ(stats.size(), 2u) << "a report without a type is skipped";
  EXPECT_EQ(stats[0].id, QStringLiteral("RTCInboundRTPAudioStream_1"));
  EXPECT_EQ(stats[0].values.at("bytesReceived"), 1000);
  // The type is lifted out of the values, so it does not turn up among the statistics.
  EXPECT_FALSE(stats[0].values.contains("type"));
  EXPECT_EQ(stats[1].values.at("selectedCandidatePairId"), "pair");

  ConnectionStatsSampler sampler;
  sampler.sample(stats, 0, QStringLiteral("sfu"), std::nullopt);
  const Json second{
      {"RTCInboundRTPAudioStream_1",
       {{"type", "inbound-rtp"}, {"bytes-received", 5000}, {"packets-received", 190}, {"packets-lost", 10}}}};
  const ConnectionSnapshot s =
      sampler.sample(connectionStatsFromWebrtc(second), 2000, QStringLiteral("sfu"), std::nullopt);
  // Both figures come from the difference between the two samples. 5000 - 1000 = 4000 bytes are
  // 32000 bits, which over 2000 ms makes 16000 bits per second. In the same span 190 - 100 = 90
  // packets arrived and 10 were lost, so the loss is 10 / 100 = 0.1.
  EXPECT_EQ(s.receiveBitrate, 16000.0);
  EXPECT_NEAR(*s.loss, 0.1, 1e-12);
}

TEST(ConnectionStatsWebrtc, AnythingButAMapGivesNoReports) {
  EXPECT_TRUE(connectionStatsFromWebrtc(Json::array()).empty());
  EXPECT_TRUE(connectionStatsFromWebrtc(Json("x")).empty());
}

}  // namespace
}  // namespace kivora
