#pragma once
// Which received RTP streams webrtcbin can route. webrtcbin (1.22) hands a
// new stream to the section its remote description lists the stream's SSRC
// in (by the SSRC's cname line: other lines of an SSRC do not list it); an
// SSRC it cannot place goes to the section whose index is the RTP session's,
// and where that is a data section it has no transceiver there and
// dereferences nothing. A sender's last packets after the other side took its
// stream out of the description (a track unpublished, a microphone revoked)
// are such a stream: the peer drops them before webrtcbin sees them
// (received_streams.h keeps webrtcbin's own table of SSRCs from changing
// under that check).
#include <QByteArray>
#include <QList>
#include <QSet>

namespace kivora {

// Whether the first packet of `ssrc` on RTP session `session` would reach a
// section with no media under `remoteSdp`. A description that lists no SSRC
// at all is left to webrtcbin (it may place streams by other means).
inline bool rtpStreamHasNoSection(const QByteArray& remoteSdp, unsigned session, quint32 ssrc) {
  QList<bool> mediaSections;  // per m-line: audio or video
  QSet<quint32> listed;
  bool anyListed = false;
  for (QByteArray line : remoteSdp.split('\n')) {
    line = line.trimmed();
    if (line.startsWith("m=")) {
      const QByteArray kind = line.mid(2, line.indexOf(' ') - 2);
      mediaSections.append(kind == "audio" || kind == "video");
    } else if (line.startsWith("a=ssrc:") && !mediaSections.isEmpty()) {
      const int end = line.indexOf(' ');
      bool ok = false;
      const quint32 value = line.mid(7, end < 0 ? -1 : end - 7).toUInt(&ok);
      if (!ok) continue;
      anyListed = true;
      const bool cname = end >= 0 && line.mid(end + 1).startsWith("cname:");
      if (cname && mediaSections.last()) listed.insert(value);
    }
  }
  if (!anyListed || listed.contains(ssrc)) return false;
  return session >= static_cast<unsigned>(mediaSections.size()) || !mediaSections[static_cast<int>(session)];
}

}  // namespace kivora
