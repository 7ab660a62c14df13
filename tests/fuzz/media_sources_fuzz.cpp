// Fuzz target for the media-sources attribute of a peer's session
// description, read as the call engine reads every remote offer and answer.
// Any crash is a finding, and so is an announcement taken that breaks the
// limits (sources, microphone tracks, id lengths, kinds), a refused one that
// changed what is known, or our own attribute that does not read back as
// written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "fuzz_check.h"
#include "services/calls/call_sdp.h"
#include "services/calls/media_sources.h"

using namespace kivora;

namespace {

volatile size_t sink;

void checkTaken(const PeerMediaSources& peer) {
  KIVORA_FUZZ_FAIL_IF(peer.screens().size() > media_sources::kMaxSources);
  for (const QString& screen : peer.screens()) {
    KIVORA_FUZZ_FAIL_IF(screen.isEmpty() || screen.size() > media_sources::kMaxIdLength);
    KIVORA_FUZZ_FAIL_IF(peer.kindOf(screen) != QStringLiteral("screen"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString sdp =
      QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

  const std::optional<Json> announced = media_sources::announcedInSdp(sdp);
  KIVORA_FUZZ_FAIL_IF(announced && !announced->is_object());
  PeerMediaSources peer;
  const bool learnt = peer.readSdp(sdp);
  KIVORA_FUZZ_FAIL_IF(!learnt && peer.known());
  if (announced && media_sources::acceptable(*announced)) {
    KIVORA_FUZZ_FAIL_IF(!learnt);
    KIVORA_FUZZ_FAIL_IF(peer.microphoneTracks().size() > media_sources::kMaxMicrophoneTracks);
    checkTaken(peer);
  }
  size_t s = media_sources::msidTracksOfFirstAudio(sdp).size();

  // Our own announcement, from the tracks the description names, written
  // into it and read back.
  LocalMediaSources local;
  for (const call_sdp::Section& section : call_sdp::sections(sdp)) {
    if (section.trackId.isEmpty()) continue;
    (section.kind == QLatin1String("audio") ? local.microphone : local.cameraVideo) << section.trackId;
  }
  local.saveData = size & 1;
  const Json mine = media_sources::object(local);
  if (!sdp.contains(QLatin1String(media_sources::kSdpPrefix))) {
    const QString written = media_sources::sdpWithSources(sdp, mine);
    const std::optional<Json> back = media_sources::announcedInSdp(written);
    const qsizetype lineLength =
        qsizetype(qstrlen(media_sources::kSdpPrefix)) + (qsizetype(dumpJson(mine).size()) + 2) / 3 * 4;
    KIVORA_FUZZ_FAIL_IF(lineLength <= media_sources::kMaxText && back != mine);
  }
  sink = s;
  return 0;
}
