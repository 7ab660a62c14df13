// How a call rates each link and adapts what it sends: rating thresholds,
// the adaptation level over time, bitrate vectors and the call's labels.
#include <gtest/gtest.h>

#include <vector>

#include "services/calls/call_adaptation.h"

namespace kivora {
namespace {

// Follows a link from raw statistics to what the call sends and shows. PeerLinkMeter turns reports
// into round trip, loss and a stall, rateLink makes a quality of them, and CallAdaptation turns a
// series of qualities into a level that scales resolution and bitrate. The meter and the
// adaptation keep state between samples, so the order and the times of the samples decide the
// outcome. Times are in milliseconds and passed in by hand, with no clock involved.
struct RatingCase {
  const char* name;
  double rttMs;
  double loss;
  bool stalled;
  const char* quality;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const RatingCase& c, std::ostream* os) { *os << c.name; }

class SenderAdaptationRating : public testing::TestWithParam<RatingCase> {};

TEST_P(SenderAdaptationRating, FollowsTheThresholds) {
  EXPECT_EQ(rateLink(GetParam().rttMs, GetParam().loss, GetParam().stalled), QString::fromLatin1(GetParam().quality));
}

// Both medium ranges include their ends: 150 to 400 ms and a loss of 0.02 to 0.08. One value out
// of range is enough to lower the rating, and a stall gives bad even at 20 ms without loss.
INSTANTIATE_TEST_SUITE_P(Thresholds, SenderAdaptationRating,
                         testing::Values(RatingCase{"quiet_link", 20, 0.0, false, "good"},
                                         RatingCase{"rtt_149", 149, 0.0, false, "good"},
                                         RatingCase{"rtt_150", 150, 0.0, false, "medium"},
                                         RatingCase{"rtt_400", 400, 0.0, false, "medium"},
                                         RatingCase{"rtt_401", 401, 0.0, false, "bad"},
                                         RatingCase{"loss_just_under", 20, 0.0199, false, "good"},
                                         RatingCase{"loss_002", 20, 0.02, false, "medium"},
                                         RatingCase{"loss_008", 20, 0.08, false, "medium"},
                                         RatingCase{"loss_above_008", 20, 0.0801, false, "bad"},
                                         RatingCase{"stalled", 20, 0.0, true, "bad"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SenderAdaptation, OneBadSampleDropsToMinimalAndTenGoodSecondsClimbOneStep) {
  CallAdaptation a;
  a.sample(QStringLiteral("bad"), 0);
  EXPECT_EQ(a.level(), 2);
  EXPECT_DOUBLE_EQ(a.resolutionScale(), 4.0);
  // Samples at 2, 4, 6, 8 and 10 s; the good period counts from the first of them, so the last one
  // stands at 8 s and does not climb.
  for (qint64 t = 2'000; t < 12'000; t += 2'000) {
    a.sample(QStringLiteral("good"), t);
    EXPECT_EQ(a.level(), 2) << "at " << t;
  }
  a.sample(QStringLiteral("good"), 12'000);
  EXPECT_EQ(a.level(), 1) << "10 whole good seconds since 2 s";
  // A climb starts a new period at 12 s. This sample is 9,999 ms into it and changes nothing,
  // while the one at 22,000 completes it.
  a.sample(QStringLiteral("good"), 21'999);
  EXPECT_EQ(a.level(), 1);
  a.sample(QStringLiteral("good"), 22'000);
  EXPECT_EQ(a.level(), 0);
  a.sample(QStringLiteral("good"), 40'000);
  EXPECT_EQ(a.level(), 0) << "never above full quality";
}

TEST(SenderAdaptation, AMediumSampleReducesToOneAndResetsTheGoodClock) {
  CallAdaptation a;
  a.sample(QStringLiteral("good"), 0);
  a.sample(QStringLiteral("medium"), 2'000);
  EXPECT_EQ(a.level(), 1);
  EXPECT_DOUBLE_EQ(a.resolutionScale(), 2.0);
  a.sample(QStringLiteral("good"), 4'000);
  // 13 s after the first good sample but only 9 s after the one at 4 s, so an old start that
  // survived the medium sample would climb here.
  a.sample(QStringLiteral("good"), 13'000);
  EXPECT_EQ(a.level(), 1) << "the good clock started again at 4 s";
  a.sample(QStringLiteral("good"), 14'000);
  EXPECT_EQ(a.level(), 0);
  a.sample(QStringLiteral("bad"), 15'000);
  // Medium lowers a full level to 1 but leaves level 2 alone; the way up goes through good time.
  a.sample(QStringLiteral("medium"), 16'000);
  EXPECT_EQ(a.level(), 2) << "medium does not lift a minimal level";
}

struct AdaptationBitrateCase {
  const char* name;
  int level;
  int base;
  std::optional<double> available;
  int expected;
};

void PrintTo(const AdaptationBitrateCase& c, std::ostream* os) { *os << c.name; }

class SenderAdaptationBitrate : public testing::TestWithParam<AdaptationBitrateCase> {};

TEST_P(SenderAdaptationBitrate, ScalesCapsAndKeepsItsFloor) {
  CallAdaptation a;
  // The level cannot be set directly, so one sample from a fresh state brings it to 1 or 2.
  if (GetParam().level == 1) a.sample(QStringLiteral("medium"), 0);
  if (GetParam().level == 2) a.sample(QStringLiteral("bad"), 0);
  ASSERT_EQ(a.level(), GetParam().level);
  EXPECT_EQ(a.bitrate(GetParam().base, GetParam().available), GetParam().expected);
}

// Level 1 keeps 45 % of the base and level 2 keeps 15 %: 1,500,000 gives 675,000 and 225,000. An
// estimate caps this at 80 % of itself, so 400,000 allows 320,000. With 30,000 available the cap
// would be 24,000, which the floor lifts to 32,000. A base below that floor is its own floor, so
// 20,000 stays 20,000 at level 2 rather than growing. An estimate of 0 counts as none and leaves
// the full base.
INSTANTIATE_TEST_SUITE_P(Vectors, SenderAdaptationBitrate,
                         testing::Values(AdaptationBitrateCase{"full", 0, 1'500'000, std::nullopt, 1'500'000},
                                         AdaptationBitrateCase{"reduced", 1, 1'500'000, std::nullopt, 675'000},
                                         AdaptationBitrateCase{"reduced_under_the_available", 1, 1'500'000, 400'000.0, 320'000},
                                         AdaptationBitrateCase{"minimal", 2, 1'500'000, std::nullopt, 225'000},
                                         AdaptationBitrateCase{"minimal_floor", 2, 1'500'000, 30'000.0, 32'000},
                                         AdaptationBitrateCase{"small_base_is_its_own_floor", 2, 20'000, std::nullopt, 20'000},
                                         AdaptationBitrateCase{"small_base_with_plenty", 0, 20'000, 10'000'000.0, 20'000},
                                         AdaptationBitrateCase{"no_available_is_zero", 0, 1'500'000, 0.0, 1'500'000},
                                         AdaptationBitrateCase{"shared_room_camera", 0, 500'000, std::nullopt, 500'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SenderAdaptation, PathsAndQualityNames) {
  EXPECT_EQ(candidatePath(QStringLiteral("host"), QStringLiteral("srflx")), QStringLiteral("p2p"));
  // A relay on either end is enough for turn, hence both orders are tried.
  EXPECT_EQ(candidatePath(QStringLiteral("relay"), QStringLiteral("host")), QStringLiteral("turn"));
  EXPECT_EQ(candidatePath(QStringLiteral("host"), QStringLiteral("relay")), QStringLiteral("turn"));
  EXPECT_EQ(normalizeVoiceQuality(QStringLiteral("excellent")), QStringLiteral("good"));
  EXPECT_EQ(normalizeVoiceQuality(QStringLiteral("lost")), QStringLiteral("bad"));
  EXPECT_EQ(normalizeVoiceQuality(QStringLiteral("poor")), QStringLiteral("bad"));
  EXPECT_EQ(normalizeVoiceQuality(QStringLiteral("medium")), QStringLiteral("medium"));
  // Names are matched with their case, so a capital letter makes the quality unknown.
  EXPECT_EQ(normalizeVoiceQuality(QStringLiteral("Good")), QStringLiteral("unknown"));
  EXPECT_EQ(normalizeVoiceQuality(std::nullopt), QStringLiteral("unknown"));
}

TEST(SenderAdaptation, TheCallShowsItsWorstLinkAndItsPath) {
  const Json good = {{"path", "p2p"}, {"local_candidate", "host"}, {"quality", "good"}};
  const Json medium = {{"path", "p2p"}, {"local_candidate", "host"}, {"quality", "medium"}};
  const Json relayedBad = {{"path", "turn"}, {"local_candidate", "relay"}, {"quality", "bad"}};
  const Json unpaired = {{"path", nullptr}, {"local_candidate", nullptr}, {"quality", "good"}};
  EXPECT_EQ(callQuality({}), QStringLiteral("unknown"));
  EXPECT_EQ(callQuality({Json::object()}), QStringLiteral("unknown")) << "an empty sample is no sample";
  EXPECT_EQ(callQuality({good, medium}), QStringLiteral("medium"));
  EXPECT_EQ(callQuality({good, relayedBad, medium}), QStringLiteral("bad"));
  // One relayed link decides the label even though a direct one comes first in the list.
  EXPECT_EQ(callPathLabel({good, relayedBad}), QStringLiteral("turn"));
  EXPECT_EQ(callPathLabel({good}), QStringLiteral("p2p"));
  // Without a candidate pair the path is still open, yet the same sample counts towards the
  // quality below.
  EXPECT_EQ(callPathLabel({unpaired}), QStringLiteral("connecting"));
  EXPECT_EQ(callQuality({unpaired}), QStringLiteral("good"));
}

// Builds one snapshot of statistics with two succeeded pairs. The transport selects p1, while p0
// is nominated and has a round trip of 9 s, so reading the wrong pair is obvious in the result.
// The counters are running totals, and the second inbound stream has no packetsLost, so a missing
// counter has to be read as zero.
std::vector<Json> linkReports(qint64 received, qint64 lost, qint64 remoteSent, double rttSeconds,
                              const char* localType = "host") {
  return {Json{{"id", "t"}, {"type", "transport"}, {"selectedCandidatePairId", "p1"}},
          Json{{"id", "p0"},
               {"type", "candidate-pair"},
               {"state", "succeeded"},
               {"nominated", true},
               {"localCandidateId", "l0"},
               {"remoteCandidateId", "r0"},
               {"currentRoundTripTime", 9.0}},
          Json{{"id", "p1"},
               {"type", "candidate-pair"},
               {"state", "succeeded"},
               {"localCandidateId", "l1"},
               {"remoteCandidateId", "r1"},
               {"currentRoundTripTime", rttSeconds},
               {"availableOutgoingBitrate", 800000}},
          Json{{"id", "l1"}, {"type", "local-candidate"}, {"candidateType", localType}},
          Json{{"id", "r1"}, {"type", "remote-candidate"}, {"candidateType", "srflx"}},
          Json{{"id", "in-a"}, {"type", "inbound-rtp"}, {"packetsReceived", received}, {"packetsLost", lost}},
          Json{{"id", "in-v"}, {"type", "inbound-rtp"}, {"packetsReceived", 0}},
          Json{{"id", "ro"}, {"type", "remote-outbound-rtp"}, {"packetsSent", remoteSent}}};
}

TEST(SenderAdaptation, ASampleReadsTheSelectedPairAndTheLossOfItsInterval) {
  PeerLinkMeter meter(0);
  const PeerLinkMeter::Reading first = meter.read(linkReports(1000, 10, 1000, 0.05), 2'000);
  EXPECT_EQ(first.localCandidate, QStringLiteral("host"));
  EXPECT_EQ(first.remoteCandidate, QStringLiteral("srflx"));
  EXPECT_DOUBLE_EQ(first.rttMs, 50.0) << "the transport's selected pair, not the nominated one";
  // A first reading has no earlier totals to subtract, so it covers everything: 10 lost of 1000 +
  // 10 expected.
  EXPECT_DOUBLE_EQ(first.loss, 10.0 / 1010.0);
  EXPECT_EQ(first.quality, QStringLiteral("good"));
  EXPECT_EQ(first.availableOutgoing, 800000.0);
  // The next 2 s: 100 more arrived and 5 more were lost.
  const PeerLinkMeter::Reading second = meter.read(linkReports(1100, 15, 1105, 0.05), 4'000);
  // Differences to the first reading: 1100 - 1000 arrived and 15 - 10 lost, so 5 of 105, about 4.8
  // %. Over the totals it would be 15 of 1115, about 1.3 %, and still good.
  EXPECT_DOUBLE_EQ(second.loss, 5.0 / 105.0);
  EXPECT_EQ(second.quality, QStringLiteral("medium"));
  EXPECT_FALSE(second.badLink);
}

TEST(SenderAdaptation, APeerThatSendsWhileNothingArrivesFor3SecondsIsBadButNoBadLink) {
  PeerLinkMeter meter(0);
  meter.read(linkReports(500, 0, 500, 0.02), 1'000);
  // Nothing more arrives; the peer says it sent 100 more each time.
  EXPECT_EQ(meter.read(linkReports(500, 0, 600, 0.02), 3'000).quality, QStringLiteral("good")) << "2 s without";
  // The last arrival was noted at 1 s, so 4 s makes the full 3 s, while the peer's sent count rose
  // from 600 to 700.
  const PeerLinkMeter::Reading stalled = meter.read(linkReports(500, 0, 700, 0.02), 4'000);
  EXPECT_TRUE(stalled.stalled);
  EXPECT_EQ(stalled.quality, QStringLiteral("bad"));
  EXPECT_FALSE(stalled.badLink) << "a stall alone does not start a room's escalation clock";
  // A peer that says it sent nothing more is not stalled.
  EXPECT_FALSE(meter.read(linkReports(500, 0, 700, 0.02), 6'000).stalled);
  // Packets arrive again, so the stall is over, and it is the 450 ms round trip, above the 400 ms
  // limit, that makes this a bad link.
  const PeerLinkMeter::Reading slow = meter.read(linkReports(600, 0, 800, 0.45), 8'000);
  EXPECT_TRUE(slow.badLink);
}

TEST(SenderAdaptation, WithoutAPairOrInboundReportsTheSampleIsNeutral) {
  PeerLinkMeter meter(0);
  const PeerLinkMeter::Reading empty = meter.read({}, 2'000);
  EXPECT_FALSE(empty.localCandidate.has_value());
  EXPECT_EQ(empty.rttMs, 0.0);
  EXPECT_EQ(empty.loss, 0.0);
  EXPECT_FALSE(empty.availableOutgoing.has_value());
  // With neither round trip nor loss measured, both count as zero and the rating comes out good,
  // so a link that is still connecting does not lower the quality.
  EXPECT_EQ(empty.quality, QStringLiteral("good"));
  // Without the transport's choice the first selected pair, else the first
  // nominated one, is read.
  std::vector<Json> reports = linkReports(10, 0, 10, 0.05, "relay");
  // Removes the transport report, which moves p0 to index 0 and p1 to index 1; the later
  // reports[1] depends on that.
  reports.erase(reports.begin());
  // A fresh meter for this reading and the next keeps the totals of one from affecting the other.
  EXPECT_DOUBLE_EQ(PeerLinkMeter(0).read(reports, 1'000).rttMs, 9000.0) << "the nominated pair";
  reports[1]["selected"] = true;
  const PeerLinkMeter::Reading viaSelected = PeerLinkMeter(0).read(reports, 1'000);
  // The selected flag on p1 beats the nominated p0 that stands before it.
  EXPECT_DOUBLE_EQ(viaSelected.rttMs, 50.0);
  EXPECT_EQ(viaSelected.localCandidate, QStringLiteral("relay"));
}

}  // namespace
}  // namespace kivora
