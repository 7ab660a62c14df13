// The volume of each remote audio track of a call: what holds a track silent
// and how the person's and the call's volumes combine.
#include <gtest/gtest.h>

#include <cmath>

#include "services/calls/call_playback.h"

namespace kivora {
namespace {

// Checks the volume computed for a remote audio track from two inputs: the sources its peer
// announced and the local playback state. The announcement built here names a screen, that
// screen's sound and a list of microphones, and PeerMediaSources must accept it before tracks can
// be told apart. The tests then change one part of the playback state at a time and ask again, as
// the volume is worked out anew on each call.
Json playbackAnnouncement(Json microphones) {
  return Json{{"screen_watch_protocol", 1},
              {"screen_watch", Json::array()},
              {"screen_save_data", false},
              {"media_sources", {{"scr", "screen"}, {"scr-audio", "screen_audio"}}},
              {"microphone_tracks", std::move(microphones)}};
}

// The check inside is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
PeerMediaSources announcedPeer(Json microphones = Json::array({"a"})) {
  PeerMediaSources sources;
  EXPECT_TRUE(sources.accept(playbackAnnouncement(std::move(microphones))).accepted);
  return sources;
}

TEST(CallVolumes, APeerIsSilentUntilItSaysWhatItsTracksAreEvenAtTheLoudest) {
  PeerMediaSources unknown;
  CallTrackPlayback playback;
  // At the loudest voice volume any sound let through would show, so the 0.0 below comes from the
  // missing announcement alone.
  playback.voiceVolume = 2.0;
  EXPECT_EQ(callTrackVolume(unknown, QStringLiteral("a"), playback), 0.0);
  const PeerMediaSources known = announcedPeer();
  EXPECT_EQ(callTrackVolume(known, QStringLiteral("a"), playback), 2.0);
}

TEST(CallVolumes, AnAudioTrackThatIsNoAnnouncedMicrophoneStaysSilent) {
  const PeerMediaSources sources = announcedPeer();
  CallTrackPlayback playback;
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("a"), playback), 1.0);
  // The peer listed its microphones and "b" is not among them, so it is held silent rather than
  // played as a voice.
  EXPECT_TRUE(callTrackSilenced(sources, QStringLiteral("b"), playback));
  // A peer that names no microphone has every plain audio track heard.
  const PeerMediaSources unnamed = announcedPeer(Json::array());
  EXPECT_EQ(callTrackVolume(unnamed, QStringLiteral("b"), playback), 1.0);
}

TEST(CallVolumes, AScreensSoundPlaysOnlyWhileThatScreenIsWatched) {
  const PeerMediaSources sources = announcedPeer();
  CallTrackPlayback playback;
  playback.streamVolume = 0.5;
  playback.remoteScreenId = QStringLiteral("scr");
  // Sharing alone is not enough: the screen is there, but its id is not in the watched set.
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 0.0);
  playback.watched = {QStringLiteral("scr")};
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 0.5)
      << "the stream volume, not the voice one";
  // The screen is still in the watched set, so this shows that both conditions are needed, not
  // either one.
  playback.remoteScreenId.reset();
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 0.0) << "the peer stopped sharing";
  playback.remoteScreenId = QStringLiteral("scr");
  playback.watched.clear();
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 0.0) << "the user stopped watching";
}

TEST(CallVolumes, DeafenedEveryTrackIsSilentAndUndeafenedEachGetsItsOwnAgain) {
  const PeerMediaSources sources = announcedPeer();
  CallTrackPlayback playback;
  playback.voiceVolume = 0.8;
  playback.remoteScreenId = QStringLiteral("scr");
  playback.watched = {QStringLiteral("scr")};
  // Deafening overrides the result without touching the stored volumes, which is why they apply
  // again once it is lifted.
  playback.deafened = true;
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("a"), playback), 0.0);
  EXPECT_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 0.0);
  playback.deafened = false;
  EXPECT_DOUBLE_EQ(callTrackVolume(sources, QStringLiteral("a"), playback), 0.8);
  // The voice volume of 0.8 does not reach the screen's sound, which follows the stream volume,
  // left here at its default of 1.0.
  EXPECT_DOUBLE_EQ(callTrackVolume(sources, QStringLiteral("scr-audio"), playback), 1.0);
}

// One mix of the two volumes and the result expected for the announced microphone "a".
struct MixCase {
  const char* name;
  double appVolume;
  double voiceVolume;
  double expected;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class CallVolumesMix : public testing::TestWithParam<MixCase> {};

TEST_P(CallVolumesMix, ThePersonsVolumeTimesTheCallsOutput) {
  const PeerMediaSources sources = announcedPeer();
  CallTrackPlayback playback;
  playback.appVolume = GetParam().appVolume;
  playback.voiceVolume = GetParam().voiceVolume;
  EXPECT_DOUBLE_EQ(callTrackVolume(sources, QStringLiteral("a"), playback), GetParam().expected);
}

// Each factor is limited before they are multiplied. A person at 3.0 counts as 2.0, so 0.5 * 2.0 =
// 1.0 and not 1.5; an output of 1.7 counts as 1.0, so the result is 1.5 and not 2.55. A volume
// that is not a number gives silence instead of spreading through the product.
INSTANTIATE_TEST_SUITE_P(Volumes, CallVolumesMix,
                         testing::Values(MixCase{"half_output_loudest_person", 0.5, 2.0, 1.0},
                                         MixCase{"person_above_the_range", 0.5, 3.0, 1.0},
                                         MixCase{"output_above_one", 1.7, 1.5, 1.5},
                                         MixCase{"muted_person", 1.0, 0.0, 0.0},
                                         MixCase{"not_a_number", 1.0, std::nan(""), 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
