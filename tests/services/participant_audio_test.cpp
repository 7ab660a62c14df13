// Per-person volumes: defaults, clamping, what is ignored, muting and the
// stored form.
#include <gtest/gtest.h>

#include <limits>

#include "services/voice/participant_audio.h"

namespace kivora {
namespace {

TEST(ParticipantAudio, UnsetVolumesAreOne) {
  ParticipantAudio audio;
  EXPECT_EQ(audio.volume(QStringLiteral("7")), 1.0);
  EXPECT_EQ(audio.streamVolume(QStringLiteral("7")), 1.0);
}

struct SetCase {
  double value;
  double stored;
  // Whether the id must appear in the table of last audible values, which takes only volumes above
  // zero.
  bool audible;
};

class ParticipantAudioSet : public testing::TestWithParam<SetCase> {};

// The same value goes to the voice and the stream side, which must follow the same rules: 3.0 is
// stored as 2.0 and -1.0 as 0.0.
TEST_P(ParticipantAudioSet, ClampsAndKeepsTheAudibleValue) {
  ParticipantAudio audio;
  audio.set(QStringLiteral("7"), GetParam().value);
  audio.setStream(QStringLiteral("7"), GetParam().value);
  EXPECT_EQ(audio.volume(QStringLiteral("7")), GetParam().stored);
  EXPECT_EQ(audio.streamVolume(QStringLiteral("7")), GetParam().stored);
  EXPECT_EQ(audio.audible().contains(QStringLiteral("7")), GetParam().audible);
  EXPECT_EQ(audio.audibleStreams().contains(QStringLiteral("7")), GetParam().audible);
}

INSTANTIATE_TEST_SUITE_P(Values, ParticipantAudioSet,
                         testing::Values(SetCase{0.5, 0.5, true}, SetCase{3.0, 2.0, true}, SetCase{-1.0, 0.0, false},
                                         SetCase{0.0, 0.0, false}, SetCase{2.0, 2.0, true}));

TEST(ParticipantAudio, IgnoresAnEmptyIdAndValuesThatAreNoFiniteNumber) {
  ParticipantAudio audio;
  audio.set(QString(), 0.5);
  audio.set(QStringLiteral("7"), std::numeric_limits<double>::quiet_NaN());
  // Infinity is dropped like NaN, not clamped to the upper limit of 2.0, so the person keeps the
  // default.
  audio.setStream(QStringLiteral("7"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(audio.empty());
  EXPECT_EQ(audio.volume(QStringLiteral("7")), 1.0);
}

TEST(ParticipantAudio, ToggleMuteSilencesAndBringsBackTheLastAudibleVolume) {
  ParticipantAudio audio;
  // An unset volume counts as 1.0, so the first toggle mutes.
  EXPECT_EQ(audio.toggleMute(QStringLiteral("7")), 0.0);
  audio.set(QStringLiteral("7"), 0.4);
  EXPECT_EQ(audio.toggleMute(QStringLiteral("7")), 0.0);
  // Setting zero does not overwrite the remembered 0.4, which the next toggle brings back.
  audio.set(QStringLiteral("7"), 0.0);
  EXPECT_EQ(audio.toggleMute(QStringLiteral("7")), 0.4);
  // This stream has never been audible, so unmuting falls back to 1.0. The voice of the same id is
  // separate and still unset, so its toggle mutes.
  audio.setStream(QStringLiteral("8"), 0.0);
  EXPECT_EQ(audio.toggleStreamMute(QStringLiteral("8")), 1.0);
  EXPECT_EQ(audio.toggleMute(QStringLiteral("8")), 0.0);
}

TEST(ParticipantAudio, ToJsonGivesTheFourTablesAndLoadReadsThemBack) {
  ParticipantAudio audio;
  // Stored before "7" yet written after it, so the keys come out sorted. At zero it appears among
  // the volumes but not in the audible table.
  audio.set(QStringLiteral("9"), 0.0);
  audio.set(QStringLiteral("7"), 1.5);
  audio.setStream(QStringLiteral("8"), 0.25);
  const Json stored = audio.toJson();
  EXPECT_EQ(stored.dump(), R"({"volumes":{"7":1.5,"9":0.0},"streams":{"8":0.25},"audible":{"7":1.5},)"
                           R"("audible_streams":{"8":0.25}})");
  ParticipantAudio back;
  back.load(stored);
  EXPECT_EQ(back.toJson(), stored);
  // Load replaces the whole state: tables absent from the input end up empty instead of keeping
  // their old entries.
  back.load(Json::object());
  EXPECT_TRUE(back.empty());
}

}  // namespace
}  // namespace kivora
