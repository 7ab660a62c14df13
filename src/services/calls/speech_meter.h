#pragma once
// Who speaks in a peer-to-peer call, from the WebRTC statistics of the audio
// tracks: the loudest audio level or the RMS of the energy counters between
// two readings, with a hold after the last loud one. One meter for the local
// user, one per remote peer.
#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "model/json.h"

namespace kivora {

class SpeechMeter {
 public:
  // A level above this (strictly) counts as voice.
  static constexpr double kThreshold = 0.02;
  // How long a person stays speaking after the last loud reading.
  static constexpr qint64 kHoldMs = 600;

  // Reads the reports of `type` ("inbound-rtp" for a peer, "media-source"
  // for the local microphone) taken at `nowMs`; `silent` (muted, deafened,
  // no gain) keeps the person quiet whatever the statistics say. True when
  // the speaking flag changed; a change of level alone is not reported.
  bool read(const std::vector<Json>& reports, const QString& type, qint64 nowMs, bool silent = false);
  void reset();

  bool speaking() const { return speaking_; }
  double level() const { return level_; }

 private:
  bool speaking_ = false;
  double level_ = 0.0;
  // Report id -> (total audio energy, total samples duration) last read.
  QHash<QString, std::pair<double, double>> energies_;
  std::optional<qint64> lastLoud_;
};

}  // namespace kivora
