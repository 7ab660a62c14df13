// What the room reads of a description per a=mid section: the msid, the
// first SSRC, and whether an answer took simulcast on an m-line.
#include <gtest/gtest.h>

#include "services/voice/livekit/livekit_room.h"

namespace kivora {
namespace {

// Gives three parsers one answer whose sections differ on purpose: mid 0 carries an msid and two
// SSRCs, mid 1 accepts simulcast, and mid 2 has none of these. A value that leaked from one
// section into the next would therefore show up under the wrong mid.
const QString kAnswer = QStringLiteral(
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=msid:PA_1|TR_a mic\r\na=ssrc:11 cname:x\r\na=ssrc:12 cname:y\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=rid:f recv\r\na=simulcast:recv f;h;q\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=recvonly\r\n");

TEST(RoomSdpLines, SimulcastIsReadOnTheSectionOfItsMidOnly) {
  EXPECT_TRUE(sectionHasSimulcast(kAnswer, QStringLiteral("1")));
  EXPECT_FALSE(sectionHasSimulcast(kAnswer, QStringLiteral("2")));
  EXPECT_FALSE(sectionHasSimulcast(kAnswer, QStringLiteral("0")));
  // An unknown mid and an empty description both read as no simulcast, not as an error.
  EXPECT_FALSE(sectionHasSimulcast(kAnswer, QStringLiteral("9")));
  EXPECT_FALSE(sectionHasSimulcast(QString(), QStringLiteral("1")));
}

TEST(RoomSdpLines, TheMsidAndTheFirstSsrcOfEachSection) {
  const auto msids = msidByMid(kAnswer);
  ASSERT_TRUE(msids.contains(QStringLiteral("0")));
  // The msid is split at the space into stream and track.
  EXPECT_EQ(msids.value(QStringLiteral("0")).first, QStringLiteral("PA_1|TR_a"));
  EXPECT_EQ(msids.value(QStringLiteral("0")).second, QStringLiteral("mic"));
  EXPECT_FALSE(msids.contains(QStringLiteral("1")));
  // SSRC 11 stands before 12 in the section and wins; -1 marks a mid without an entry.
  EXPECT_EQ(ssrcByMid(kAnswer).value(QStringLiteral("0"), -1), 11);
  EXPECT_EQ(ssrcByMid(kAnswer).value(QStringLiteral("2"), -1), -1);
}

}  // namespace
}  // namespace kivora
