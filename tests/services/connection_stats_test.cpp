// Turning two statistics readings into the connection details: rates, loss,
// round trip, route and relay hosts.
#include <gtest/gtest.h>

#include "services/voice/connection_stats.h"

namespace kivora {
namespace {

// Feeds hand-made statistics reports to ConnectionStatsSampler and checks the snapshot it returns.
// The sampler keeps the previous reading, so rates and counted loss need two sample() calls on the
// same object, with times in milliseconds. Round trip, route, relay hosts and media rows come from
// a single reading. Candidate reports refer to one another by id within a peer, which lets several
// peers reuse the same ids.
ConnectionStat stat(const char* type, const char* id, Json values, QString peer = QString()) {
  return ConnectionStat{QString::fromLatin1(id), QString::fromLatin1(type), std::move(values), std::nullopt, peer};
}

TEST(ConnectionStats, ReceiveRateFromTwoReadingsTwoSecondsApart) {
  ConnectionStatsSampler sampler;
  const ConnectionSnapshot first = sampler.sample({stat("inbound-rtp", "a", {{"bytesReceived", 100000}})}, 10'000,
                                                  QStringLiteral("sfu"), QStringLiteral("media.example"));
  // A single reading has nothing to compare with, so the rate is absent rather than zero.
  EXPECT_EQ(first.receiveBitrate, std::nullopt);
  const ConnectionSnapshot second = sampler.sample({stat("inbound-rtp", "a", {{"bytesReceived", 150000}})}, 12'000,
                                                   QStringLiteral("sfu"), QStringLiteral("media.example"));
  // 50000 bytes more in 2 seconds, in bits: 50000 * 8 / 2 = 200000 per second.
  EXPECT_EQ(second.receiveBitrate, 200000.0);
  EXPECT_EQ(second.route, QStringLiteral("sfu"));
  EXPECT_EQ(second.server, QStringLiteral("media.example"));
}

TEST(ConnectionStats, NoRateAfterMoreThanThirtySecondsOrAfterAReset) {
  ConnectionStatsSampler sampler;
  sampler.sample({stat("inbound-rtp", "a", {{"bytesReceived", 100000}})}, 0, QStringLiteral("sfu"), std::nullopt);
  // The counter did grow, but the readings lie 31 seconds apart, over the limit of 30.
  EXPECT_EQ(
      sampler
          .sample({stat("inbound-rtp", "a", {{"bytesReceived", 150000}})}, 31'000, QStringLiteral("sfu"), std::nullopt)
          .receiveBitrate,
      std::nullopt);
  // The first reading of this counter, so there is no rate yet; it only sets the baseline of 10.
  EXPECT_EQ(
      sampler.sample({stat("outbound-rtp", "o", {{"bytesSent", 10}})}, 32'000, QStringLiteral("sfu"), std::nullopt)
          .sendBitrate,
      std::nullopt);
  // One second later the counter fell from 10 to 5. A reset gives no rate instead of a negative
  // one.
  EXPECT_EQ(sampler.sample({stat("outbound-rtp", "o", {{"bytesSent", 5}})}, 33'000, QStringLiteral("sfu"), std::nullopt)
                .sendBitrate,
            std::nullopt);
}

TEST(ConnectionStats, LossFromCounterDifferencesOrTheLargerFractionLost) {
  ConnectionStatsSampler sampler;
  sampler.sample({stat("inbound-rtp", "a", {{"packetsLost", 10}, {"packetsReceived", 1000}})}, 0, QStringLiteral("sfu"),
                 std::nullopt);
  const ConnectionSnapshot counted =
      sampler.sample({stat("inbound-rtp", "a", {{"packetsLost", 20}, {"packetsReceived", 1090}})}, 2000,
                     QStringLiteral("sfu"), std::nullopt);
  ASSERT_TRUE(counted.loss.has_value());
  // Lost grew by 10 and received by 90, so the loss is 10 / (10 + 90) = 0.1. The total is lost
  // plus received, as received leaves out the lost packets.
  EXPECT_NEAR(*counted.loss, 0.1, 1e-12);

  const ConnectionSnapshot fraction = sampler.sample(
      {stat("inbound-rtp", "a", {{"packetsLost", 30}, {"packetsReceived", 1180}}),
       stat("remote-inbound-rtp", "r", {{"fractionLost", 0.2}, {"roundTripTime", 0.05}, {"jitter", 0.004}})},
      4000, QStringLiteral("sfu"), std::nullopt);
  // The counters again give 10 / (10 + 90) = 0.1, but the peer reports 0.2, and the larger figure
  // wins.
  EXPECT_NEAR(*fraction.loss, 0.2, 1e-12);
  // Reports carry seconds and the snapshot milliseconds: 0.05 becomes 50, and the jitter of 0.004
  // becomes 4.
  EXPECT_NEAR(*fraction.roundTripMs, 50.0, 1e-9);
  EXPECT_NEAR(*fraction.jitterMs, 4.0, 1e-9);
}

TEST(ConnectionStats, IgnoresAFractionLostAboveOneAndFiguresThatAreNoNumbers) {
  ConnectionStatsSampler sampler;
  // Three unusable figures in one report: a fraction above 1, a text and a negative number. Each
  // leaves its own field empty instead of being clamped or read as zero.
  const ConnectionSnapshot s = sampler.sample(
      {stat("remote-inbound-rtp", "r", {{"fractionLost", 1.5}, {"roundTripTime", "fast"}, {"jitter", -1}})}, 0,
      QStringLiteral("sfu"), std::nullopt);
  EXPECT_EQ(s.loss, std::nullopt);
  EXPECT_EQ(s.roundTripMs, std::nullopt);
  EXPECT_EQ(s.jitterMs, std::nullopt);
}

// Builds a nominated pair with its two candidates, the local one a relay reached at url. The local
// candidate's id is "l" plus the pair's id, so pairs with different ids keep separate local
// candidates, while the remote id "r" stays the same.
std::vector<ConnectionStat> relayedPair(const char* url, QString peer = QStringLiteral("p1"),
                                        const char* pairId = "pair") {
  return {
      stat("candidate-pair", pairId,
           {{"state", "succeeded"},
            {"nominated", true},
            {"localCandidateId", std::string("l") + pairId},
            {"remoteCandidateId", "r"},
            {"currentRoundTripTime", 0.02}},
           peer),
      stat("local-candidate", (std::string("l") + pairId).c_str(), {{"candidateType", "relay"}, {"url", url}}, peer),
      stat("remote-candidate", "r", {{"candidateType", "srflx"}}, peer)};
}

TEST(ConnectionStats, AMediaServerReadingKeepsItsRouteAndServer) {
  ConnectionStatsSampler sampler;
  // The pair runs over a relay, but the caller already names the route and server, and these take
  // precedence.
  const ConnectionSnapshot s = sampler.sample(relayedPair("turns:relay.example:443?transport=tcp"), 0,
                                              QStringLiteral("sfu"), QStringLiteral("sfu.host"));
  EXPECT_EQ(s.route, QStringLiteral("sfu"));
  EXPECT_EQ(s.server, QStringLiteral("sfu.host"));
  // The pair is still used for its round trip: 0.02 seconds are 20 ms.
  EXPECT_NEAR(*s.roundTripMs, 20.0, 1e-9);
}

TEST(ConnectionStats, ARelayedPairGivesTurnAndTheRelayHost) {
  ConnectionStatsSampler sampler;
  // With the route given as "unknown" and no server, both are worked out from the pair.
  const ConnectionSnapshot s =
      sampler.sample(relayedPair("turns:relay.example:443?transport=tcp"), 0, QStringLiteral("unknown"), std::nullopt);
  EXPECT_EQ(s.route, QStringLiteral("turn"));
  // Only the host is left of the address: scheme, port and query are removed.
  EXPECT_EQ(s.server, QStringLiteral("relay.example"));
}

TEST(ConnectionStats, ShowsOnlyTheFirstThreeRelayHostsSorted) {
  std::vector<ConnectionStat> all;
  // Deliberately out of order. Sorting before cutting gives a, b, c; cutting to the first three
  // before sorting would give b, c, d.
  const char* urls[] = {"turn:d.example:3478", "turn:b.example:3478", "turn:c.example:3478", "turn:a.example:3478"};
  for (int i = 0; i < 4; ++i) {
    // All four pairs have the same report ids, so only the peer keeps them apart.
    auto pair = relayedPair(urls[i], QStringLiteral("p%1").arg(i));
    all.insert(all.end(), pair.begin(), pair.end());
  }
  ConnectionStatsSampler sampler;
  EXPECT_EQ(sampler.sample(all, 0, QStringLiteral("unknown"), std::nullopt).server,
            QStringLiteral("a.example, b.example, c.example"));
}

TEST(ConnectionStats, KnownCandidateTypesWithoutARelayGiveP2P) {
  ConnectionStatsSampler sampler;
  // This pair is marked selected rather than nominated, which is enough for it to be used.
  const ConnectionSnapshot s = sampler.sample(
      {stat("candidate-pair", "x",
            {{"state", "succeeded"}, {"selected", true}, {"localCandidateId", "l"}, {"remoteCandidateId", "r"}}),
       stat("local-candidate", "l", {{"candidateType", "host"}}),
       stat("remote-candidate", "r", {{"candidateType", "srflx"}})},
      0, QStringLiteral("unknown"), std::nullopt);
  EXPECT_EQ(s.route, QStringLiteral("p2p"));
}

TEST(ConnectionStats, ATransportNamingItsPairMakesOtherNominatedPairsOfThatPeerIgnored) {
  std::vector<ConnectionStat> stats = relayedPair("turn:relay.example:3478", QStringLiteral("p"), "relayed");
  // Not marked nominated, so without the transport report below the relayed pair would be the one
  // to count.
  stats.push_back(stat("candidate-pair", "direct",
                       {{"state", "succeeded"}, {"localCandidateId", "lh"}, {"remoteCandidateId", "r"}},
                       QStringLiteral("p")));
  stats.push_back(stat("local-candidate", "lh", {{"candidateType", "host"}}, QStringLiteral("p")));
  // Names the direct pair as the one in use. It outranks the nomination of the relayed pair, so
  // the route is p2p and not turn.
  stats.push_back(stat("transport", "t", {{"selectedCandidatePairId", "direct"}}, QStringLiteral("p")));
  ConnectionStatsSampler sampler;
  EXPECT_EQ(sampler.sample(stats, 0, QStringLiteral("unknown"), std::nullopt).route, QStringLiteral("p2p"));
}

TEST(ConnectionStats, ListsVideoSizesAndFrameRatesWithTheirSource) {
  ConnectionStat camera =
      stat("inbound-rtp", "v", {{"frameWidth", 1280.9}, {"frameHeight", 720}, {"framesPerSecond", 30}});
  camera.source = QStringLiteral("camera");
  ConnectionStatsSampler sampler;
  // The second report has neither a source nor a size, but its frame rate alone earns it a row.
  const ConnectionSnapshot s = sampler.sample({camera, stat("inbound-rtp", "w", {{"framesPerSecond", 5}})}, 0,
                                              QStringLiteral("sfu"), std::nullopt);
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[0].kind, QStringLiteral("camera"));
  // The fraction is dropped, not rounded: 1280.9 becomes 1280.
  EXPECT_EQ(s.media[0].width, 1280);
  EXPECT_EQ(s.media[0].height, 720);
  // Without a source the row falls back to the plain kind "video", and a missing width stays empty
  // instead of becoming 0.
  EXPECT_EQ(s.media[1].kind, QStringLiteral("video"));
  EXPECT_EQ(s.media[1].width, std::nullopt);
}

TEST(ConnectionStats, KeepsAtMost32MediaRows) {
  std::vector<ConnectionStat> stats;
  stats.reserve(40);
  // Each report needs its own id, because reports with the same key replace one another and would
  // leave a single row.
  for (int i = 0; i < 40; ++i)
    stats.push_back(stat("inbound-rtp", std::to_string(i).c_str(), {{"framesPerSecond", 1}}));
  ConnectionStatsSampler sampler;
  EXPECT_EQ(sampler.sample(stats, 0, QStringLiteral("sfu"), std::nullopt).media.size(), 32u);
}

TEST(ConnectionStats, ALaterReportWithTheSameKeyReplacesTheEarlierOne) {
  ConnectionStatsSampler sampler;
  // Sets the baseline of 0 bytes at time 0 for the rate below.
  sampler.sample({stat("inbound-rtp", "a", {{"bytesReceived", 0}})}, 0, QStringLiteral("sfu"), std::nullopt);
  const ConnectionSnapshot s = sampler.sample(
      {stat("inbound-rtp", "a", {{"bytesReceived", 999999}}), stat("inbound-rtp", "a", {{"bytesReceived", 1000}})},
      1000, QStringLiteral("sfu"), std::nullopt);
  // Only the last report counts: 1000 bytes in one second are 8000 bits per second. Using the
  // first would give 7999992, and adding both 8007992.
  EXPECT_EQ(s.receiveBitrate, 8000.0);
}

}  // namespace
}  // namespace kivora
