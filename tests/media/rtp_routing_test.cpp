// Which received streams the peer drops before webrtcbin places them: only
// those it would hand to a section with no media.
#include <gtest/gtest.h>

#include "platform/media/rtp_routing.h"

namespace kivora {
namespace {

// The media server's subscriber offer: the data section first, then one voice.
const QByteArray kDataFirst =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=sendonly\r\n"
    "a=ssrc:1111 cname:ana\r\na=ssrc:1111 msid:ana mic\r\n";
// The same after the voice went: its section stays, its SSRC is gone.
const QByteArray kVoiceGone =
    "v=0\r\no=- 1 3 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=inactive\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=sendonly\r\na=ssrc:2222 cname:ben\r\n";
// A direct call: a voice first, then the data section.
const QByteArray kVoiceFirst =
    "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=ssrc:3333 cname:x\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\n";
// No SSRC listed anywhere: webrtcbin places streams by other means.
const QByteArray kNoneListed =
    "v=0\r\ns=-\r\nt=0 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\n";

TEST(RtpRouting, OnlyAStreamThatWouldLandInASectionWithoutMediaIsDropped) {
  struct Case {
    const char* name;
    QByteArray sdp;
    unsigned session;
    quint32 ssrc;
    bool dropped;
  };
  const Case cases[] = {
      {"listed voice", kDataFirst, 0, 1111, false},
      {"unlisted, data section first", kDataFirst, 0, 9999, true},
      {"voice taken out of the description", kVoiceGone, 0, 1111, true},
      {"voice still listed after a change", kVoiceGone, 0, 2222, false},
      {"unlisted, media section first", kVoiceFirst, 0, 9999, false},
      {"unlisted, session past the last section", kVoiceFirst, 5, 9999, true},
      {"nothing listed", kNoneListed, 0, 9999, false},
      {"listed in the data section only", QByteArray(kDataFirst).replace("m=audio", "m=application"), 0, 1111, true},
      {"no description text", QByteArray(), 0, 1111, false},
      {"listed without its cname line", QByteArray(kDataFirst).replace("a=ssrc:1111 cname:ana\r\n", ""), 0, 1111, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtpStreamHasNoSection(c.sdp, c.session, c.ssrc), c.dropped) << c.name;
  }
}

}  // namespace
}  // namespace kivora
