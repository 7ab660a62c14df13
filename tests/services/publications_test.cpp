// Pairing a shared screen with its screen audio through the signalled stream
// names and groups.
#include <gtest/gtest.h>

#include "services/voice/voice_publications.h"

namespace kivora {
namespace {

// Builds small lists of publications and checks which screen ends up with which audio, then checks
// the group name that a single publication yields. The helpers fix the track source, so a case
// states only the id, the signalled stream name and the media stream. Expected pairs map a
// screen's id to its audio's id, and an empty map means that nothing could be paired. The group
// cases at the end explain the pairing results above them, because a screen and an audio with
// different names meet through an equal group.
PublicationInfo screen(const char* sid, const char* stream = "", const char* mediaStream = "") {
  return {QString::fromLatin1(sid), TrackSource::ScreenShare, QString::fromLatin1(stream),
          QString::fromLatin1(mediaStream)};
}
PublicationInfo audio(const char* sid, const char* stream = "", const char* mediaStream = "") {
  return {QString::fromLatin1(sid), TrackSource::ScreenShareAudio, QString::fromLatin1(stream),
          QString::fromLatin1(mediaStream)};
}

// Keys are screen ids and values are audio ids; a repeated screen id would keep just its last
// audio, as QHash::insert replaces.
QHash<QString, QString> pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  QHash<QString, QString> out;
  for (auto [v, a] : list) out.insert(QString::fromLatin1(v), QString::fromLatin1(a));
  return out;
}

struct BindingCase {
  const char* name;
  std::vector<PublicationInfo> publications;
  QHash<QString, QString> expected;
};

class PublicationsScreenAudio : public testing::TestWithParam<BindingCase> {};

TEST_P(PublicationsScreenAudio, PairsEachScreenWithItsAudio) {
  EXPECT_EQ(screenAudioBindings(GetParam().publications), GetParam().expected);
}

// A pair needs one clear candidate on both sides. A lone screen and a lone audio pair without
// names, but a second unnamed screen leaves the audio with no clear owner and the result empty.
// The primary names differ only in their suffix and share the group sdk:kivora-primary-, while the
// extra screen's longer prefix gives a group no audio has. Two audios in the primary group cancel
// the pairing instead of the first one winning.
INSTANTIATE_TEST_SUITE_P(
    Shares, PublicationsScreenAudio,
    testing::Values(
        BindingCase{"OneOfEachWithoutNames", {screen("V"), audio("A")}, pairs({{"V", "A"}})},
        BindingCase{"TwoScreensWithoutNames", {screen("V1"), screen("V2"), audio("A")}, {}},
        BindingCase{"PrimaryShareAndItsAudio",
                    {screen("V", "kivora-primary-screenshare_video"), audio("A", "kivora-primary-screenshare_audio")},
                    pairs({{"V", "A"}})},
        BindingCase{"ExtraScreenPairsWithNothing",
                    {screen("V", "kivora-primary-screenshare_video"),
                     screen("X", "kivora-silent-screen-track7-screenshare_video"),
                     audio("A", "kivora-primary-screenshare_audio")},
                    pairs({{"V", "A"}})},
        BindingCase{"SameSignalledName", {screen("V", "custom"), audio("A", "custom")}, pairs({{"V", "A"}})},
        BindingCase{"GroupByMediaStream",
                    {screen("V", "", "ms1"), screen("W", "", "ms2"), audio("A", "", "ms1")},
                    pairs({{"V", "A"}})},
        BindingCase{
            "UnrelatedAudioStaysAlone",
            {screen("V", "custom"), screen("W", "", "custom2"), audio("A", "custom"),
             PublicationInfo{QStringLiteral("B"), TrackSource::ScreenShareAudio, QString(), QStringLiteral("x")}},
            pairs({{"V", "A"}})},
        BindingCase{"TwoAudiosInOneGroup",
                    {screen("V", "kivora-primary-screenshare_video"), audio("A", "kivora-primary-screenshare_audio"),
                     audio("B", "kivora-primary-screenshare_audio")},
                    {}},
        BindingCase{"CameraAndMicrophoneAreNoScreens",
                    {PublicationInfo{QStringLiteral("C"), TrackSource::Camera, QString(), QString()},
                     PublicationInfo{QStringLiteral("M"), TrackSource::Microphone, QString(), QString()}},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicationsScreenAudio, AnAudioPairedWithTwoScreensIsDropped) {
  // V finds the audio by its very name, W by a group that the audio's name
  // makes too: the audio would serve two screens, so neither pair stands.
  const std::vector<PublicationInfo> both{screen("V", "x-screenshare_video"),
                                          screen("W", "", "signal:x-screenshare_video"),
                                          audio("A", "x-screenshare_video")};
  // The audio's name ends in the video suffix, which is not stripped from an audio track, so its
  // group is signal:x-screenshare_video, exactly the media stream W carries.
  EXPECT_TRUE(screenAudioBindings(both).isEmpty());
  // With W left out just one screen claims the audio, which shows that the conflict and not the
  // odd name dropped the pair.
  EXPECT_EQ(screenAudioBindings({both[0], both[2]}), pairs({{"V", "A"}}));
}

struct GroupCase {
  const char* name;
  PublicationInfo publication;
  const char* group;
};

class PublicationsGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(PublicationsGroup, FollowsTheSignalledStreamName) {
  // QString's comparison treats a null and an empty string as equal, so the case without a group
  // accepts either.
  EXPECT_EQ(publicationGroup(GetParam().publication), QString::fromLatin1(GetParam().group));
}

// The suffix that belongs to the track's source is cut off and the rest marked with sdk:, so both
// primary names give sdk:kivora-primary-. A name that is nothing but the suffix, has another
// ending or comes from an unknown source is kept whole behind signal:. The media stream is used,
// unmarked, when there is no name.
INSTANTIATE_TEST_SUITE_P(
    Names, PublicationsGroup,
    testing::Values(GroupCase{"PrimaryScreen", screen("V", "kivora-primary-screenshare_video"), "sdk:kivora-primary-"},
                    GroupCase{"PrimaryAudio", audio("A", "kivora-primary-screenshare_audio"), "sdk:kivora-primary-"},
                    GroupCase{"SuffixOnly", screen("V", "screenshare_video"), "signal:screenshare_video"},
                    GroupCase{"OtherName", screen("V", "mine"), "signal:mine"},
                    GroupCase{"UnknownSourceHasNoSuffix",
                              PublicationInfo{QStringLiteral("U"), TrackSource::Unknown,
                                              QStringLiteral("xscreenshare_video"), QString()},
                              "signal:xscreenshare_video"},
                    GroupCase{"NoNameUsesTheMediaStream", screen("V", "", "stream-9"), "stream-9"},
                    GroupCase{"NoNameNoTrack", screen("V"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
