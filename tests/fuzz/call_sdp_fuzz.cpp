// Fuzz target for what the call engine reads and rewrites in a peer's session
// description. The input is a remote description, optionally followed by a
// NUL byte and our previous local one. Any crash is a finding, and so is an
// edit that adds or loses a section, a direction, setup role or ICE
// credential that does not read back as written, or a mid that does not
// lead back to its section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "fuzz_check.h"
#include "services/calls/call_sdp.h"

using namespace kivora;
namespace sdp = kivora::call_sdp;

namespace {

volatile size_t sink;

void sameSectionCount(const QString& edited, size_t count) {
  KIVORA_FUZZ_FAIL_IF(sdp::sections(edited).size() != count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype nul = bytes.indexOf('\0');
  const QString remote = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
  const QString previous = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));

  const std::vector<sdp::Section> sections = sdp::sections(remote);
  const size_t count = sections.size();
  size_t s = 0;
  for (const sdp::Section& section : sections) {
    if (!section.mid.isEmpty()) {
      const std::optional<int> found = sdp::indexOfMid(remote, section.mid);
      KIVORA_FUZZ_FAIL_IF(!found || *found < 0 || static_cast<size_t>(*found) >= count || sections[*found].mid != section.mid);
    }
    s += section.streamId.size() + section.trackId.size() + section.direction.size();
  }
  if (!sections.empty()) {
    const int index = static_cast<int>(size % count);
    sameSectionCount(sdp::withTrackId(remote, index, QStringLiteral("stream"), QStringLiteral("track")), count);
    const QString inactive = sdp::withDirection(remote, index, QStringLiteral("inactive"));
    sameSectionCount(inactive, count);
    // A section with a mid takes the direction (one without keeps its lines).
    KIVORA_FUZZ_FAIL_IF(!sections[index].mid.isEmpty() &&
                        sdp::sections(inactive)[index].direction != QLatin1String("inactive"));
    sameSectionCount(sdp::withMidRenamed(remote, sections[index].mid, QStringLiteral("renamed")), count);
  }
  sameSectionCount(sdp::withMediaBothWays(remote), count);
  sameSectionCount(sdp::withBundledCredentials(remote), count);
  if (sdp::setupOf(remote)) {
    const QString active = sdp::withSetup(remote, QStringLiteral("active"));
    sameSectionCount(active, count);
    KIVORA_FUZZ_FAIL_IF(sdp::setupOf(active) != QStringLiteral("active"));
  }
  if (!sdp::iceUfragOf(remote).isEmpty()) {
    const QString fresh = sdp::withIceCredentials(remote, QStringLiteral("ufrag"), QStringLiteral("password"));
    sameSectionCount(fresh, count);
    KIVORA_FUZZ_FAIL_IF(sdp::iceUfragOf(fresh) != QLatin1String("ufrag"));
  }
  if (const auto dataSection = sdp::dataSectionOf(remote)) s += dataSection->mid.size() + dataSection->used;
  for (const QString& offered : {QStringLiteral("sendrecv"), QStringLiteral("sendonly"), QStringLiteral("recvonly"),
                                 QStringLiteral("inactive")}) {
    s += sdp::answeredDirection(offered, size & 1).size();
  }
  if (nul >= 0) s += sdp::offerKeepingSections(remote, previous).size();
  sink = s;
  return 0;
}
