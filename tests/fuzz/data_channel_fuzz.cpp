// Fuzz target for the call's "kivora" data channel: a text message from a
// peer, read and applied as the call engine does. Any crash is a finding, and
// so is a message over the limit that carries anything, a quality outside
// its three words, or sources taken that break the announcement's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "fuzz_check.h"
#include "services/calls/media_sources.h"

using namespace kivora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const media_sources::ChannelMessage message = media_sources::readChannelText(text);
  KIVORA_FUZZ_FAIL_IF(text.size() > media_sources::kMaxText && (message.sources || message.quality));
  KIVORA_FUZZ_FAIL_IF(message.quality && *message.quality != QLatin1String("good") && *message.quality != QLatin1String("medium") &&
      *message.quality != QLatin1String("bad"));
  if (!message.sources) return 0;
  KIVORA_FUZZ_FAIL_IF(!field(*message.sources, "media_sources").is_object());
  PeerMediaSources peer;
  const PeerMediaSources::Accepted accepted = peer.accept(*message.sources);
  KIVORA_FUZZ_FAIL_IF(accepted.accepted != media_sources::acceptable(*message.sources));
  if (!accepted.accepted) {
    KIVORA_FUZZ_FAIL_IF(peer.known() || !peer.screens().isEmpty() || !peer.microphoneTracks().isEmpty());
    return 0;
  }
  KIVORA_FUZZ_FAIL_IF(peer.screens().size() > media_sources::kMaxSources ||
      peer.microphoneTracks().size() > media_sources::kMaxMicrophoneTracks);
  // A second reading of the same message changes no demand.
  KIVORA_FUZZ_FAIL_IF(peer.accept(*message.sources).demandChanged);
  return 0;
}
