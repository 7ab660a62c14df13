// Speech detection of call peers from their audio statistics: threshold,
// hold, the energy counters and their resets, and the silent local user.
#include <gtest/gtest.h>

#include <vector>

#include "services/calls/speech_meter.h"

namespace kivora {
namespace {

// Feeds made-up statistics reports to a SpeechMeter and checks its level, its speaking flag and
// the result of read(), which tells whether the flag changed. A report gives the level either
// directly as audioLevel or through running totals, from which the meter takes the root of added
// energy over added duration. The meter keeps the totals, the flag and the hold between calls, so
// the order of the reads in a test matters. Time is passed in as milliseconds, so no test waits.
const QString kSpeechInbound = QStringLiteral("inbound-rtp");

// The shared default id makes successive readings count as the same stream.
Json speechLevel(double value, const char* id = "in-1") {
  return Json{{"id", id}, {"type", "inbound-rtp"}, {"kind", "audio"}, {"audioLevel", value}};
}

// Both numbers are totals since the stream began, so one report alone says nothing about the
// level.
Json speechEnergy(const char* id, double total, double duration, const char* type = "inbound-rtp") {
  return Json{
      {"id", id}, {"type", type}, {"kind", "audio"}, {"totalAudioEnergy", total}, {"totalSamplesDuration", duration}};
}

struct SpeechReading {
  qint64 atMs;
  double level;
  bool speaking;
};

TEST(SpeechDetection, ALoudReadingHoldsTheSpeakerFor600Milliseconds) {
  SpeechMeter meter;
  // The hold runs from the last loud reading, at 0: at 599 the flag still stands and at 600 it
  // falls. The silent readings in between do not extend it.
  const std::vector<SpeechReading> readings = {{0, 0.03, true},  {200, 0.0, true},  {400, 0.0, true},
                                               {599, 0.0, true}, {600, 0.0, false}, {1000, 0.0, false}};
  bool speaking = false;
  for (const SpeechReading& r : readings) {
    const bool changed = meter.read({speechLevel(r.level)}, kSpeechInbound, r.atMs);
    EXPECT_EQ(meter.speaking(), r.speaking) << "at " << r.atMs << " ms";
    // With these readings read() returns true just twice, at 0 when the flag rises and at 600 when
    // it falls.
    EXPECT_EQ(changed, r.speaking != speaking) << "only a change of the flag is reported, at " << r.atMs;
    speaking = r.speaking;
  }
  // Only the flag is held; the level follows the latest reading at once.
  EXPECT_EQ(meter.level(), 0.0);
}

TEST(SpeechDetection, ALevelOfExactlyTheThresholdIsNoVoice) {
  SpeechMeter meter;
  EXPECT_FALSE(meter.read({speechLevel(0.02)}, kSpeechInbound, 0));
  EXPECT_FALSE(meter.speaking());
  EXPECT_DOUBLE_EQ(meter.level(), 0.02);
  // The level must be above 0.02, not equal to it, so 0.0201 is the first value here that counts
  // as voice.
  EXPECT_TRUE(meter.read({speechLevel(0.0201)}, kSpeechInbound, 10));
  // A louder reading while speaking changes the level only.
  EXPECT_FALSE(meter.read({speechLevel(0.5)}, kSpeechInbound, 20));
  EXPECT_DOUBLE_EQ(meter.level(), 0.5);
}

TEST(SpeechDetection, TheEnergyCountersGiveTheLevelBetweenTwoReadings) {
  SpeechMeter meter;
  EXPECT_FALSE(meter.read({speechEnergy("in-1", 0.0, 1.0)}, kSpeechInbound, 0))
      << "one reading gives no difference yet";
  // 0.0025 energy over 1 s: an RMS of 0.05.
  EXPECT_TRUE(meter.read({speechEnergy("in-1", 0.0025, 2.0)}, kSpeechInbound, 400));
  EXPECT_NEAR(meter.level(), 0.05, 1e-9);
  // A reset of the counters (a renegotiation) skips one reading's energy.
  meter.read({speechEnergy("in-1", 0.0, 0.5)}, kSpeechInbound, 1200);
  EXPECT_EQ(meter.level(), 0.0);
  // The last loud reading was at 400, so by 1200 its hold of 600 ms has run out.
  EXPECT_FALSE(meter.speaking());
  // Measured from the pair stored at the reset: 0.0001 over 1.0 s gives an RMS of 0.01.
  meter.read({speechEnergy("in-1", 0.0001, 1.5)}, kSpeechInbound, 1600);
  EXPECT_NEAR(meter.level(), 0.01, 1e-9) << "the new pair was kept";
}

TEST(SpeechDetection, ASecondReportWithTheSameIdIsNotCountedAgain) {
  SpeechMeter meter;
  // Stores the first pair. The first report of the next read adds 0.0001 over 1 s, which gives the
  // expected 0.01.
  meter.read({speechEnergy("in-1", 0.0, 1.0)}, kSpeechInbound, 0);
  // The duplicate's counters would give an RMS of 1: it is skipped.
  meter.read({speechEnergy("in-1", 0.0001, 2.0), speechEnergy("in-1", 1.0001, 2.0)}, kSpeechInbound, 400);
  EXPECT_NEAR(meter.level(), 0.01, 1e-9);
}

TEST(SpeechDetection, OnlyAudioReportsOfTheAskedTypeCount) {
  SpeechMeter meter;
  Json video = speechLevel(0.9);
  video["kind"] = "video";
  // A report without "kind" is recognised as audio by its "mediaType".
  Json viaMediaType = speechLevel(0.04);
  viaMediaType.erase("kind");
  viaMediaType["mediaType"] = "audio";
  Json outbound = speechLevel(0.9);
  outbound["type"] = "outbound-rtp";
  meter.read({video, outbound}, kSpeechInbound, 0);
  EXPECT_EQ(meter.level(), 0.0);
  // All three reports share the id "in-1", so one that is passed over for its kind or type must
  // not use up the id for the audio report behind it. A level of 0.04 also shows that neither 0.9
  // was counted.
  EXPECT_TRUE(meter.read({video, outbound, viaMediaType}, kSpeechInbound, 10));
  EXPECT_DOUBLE_EQ(meter.level(), 0.04);
}

TEST(SpeechDetection, ASilentLocalUserNeverSpeaksAndReadsZero) {
  SpeechMeter meter;
  const Json loud = speechEnergy("mic", 0.0, 1.0, "media-source");
  meter.read({loud}, QStringLiteral("media-source"), 0, true);
  Json louder = speechEnergy("mic", 0.25, 2.0, "media-source");
  louder["audioLevel"] = 0.8;
  // Loud by both measures, 0.25 over 1 s being an RMS of 0.5 and audioLevel 0.8, yet the silent
  // flag in the last argument forces zero.
  EXPECT_FALSE(meter.read({louder}, QStringLiteral("media-source"), 400, true));
  EXPECT_FALSE(meter.speaking());
  EXPECT_EQ(meter.level(), 0.0);
  // Unmuted, the next loud reading counts.
  louder["totalAudioEnergy"] = 0.5;
  louder["totalSamplesDuration"] = 3.0;
  EXPECT_TRUE(meter.read({louder}, QStringLiteral("media-source"), 800, false));
  // The totals alone would give 0.5 again, so a reported audioLevel goes before the energy
  // counters.
  EXPECT_DOUBLE_EQ(meter.level(), 0.8);
}

TEST(SpeechDetection, AResetForgetsTheFlagTheLevelAndTheCounters) {
  SpeechMeter meter;
  // Leaves a stored pair behind, so that the reset has counters to forget.
  meter.read({speechEnergy("in-1", 0.0, 1.0)}, kSpeechInbound, 0);
  // Loud at 100, so without the reset the hold would last until 700 and still cover the reading at
  // 200.
  meter.read({speechLevel(0.5)}, kSpeechInbound, 100);
  ASSERT_TRUE(meter.speaking());
  meter.reset();
  EXPECT_FALSE(meter.speaking());
  EXPECT_EQ(meter.level(), 0.0);
  // The counters are gone: a first reading again gives no difference.
  meter.read({speechEnergy("in-1", 10.0, 2.0)}, kSpeechInbound, 200);
  // Against the old pair, 10.0 over 1 s would give an RMS of about 3.16, so a zero proves that the
  // pair is gone.
  EXPECT_EQ(meter.level(), 0.0);
  EXPECT_FALSE(meter.speaking()) << "the loud moment before the reset does not hold";
}

}  // namespace
}  // namespace kivora
