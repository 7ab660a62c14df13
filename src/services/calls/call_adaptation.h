#pragma once
// How a call rates its link to each peer and adapts what it sends to it:
// the rating of a 2-second statistics sample, the adaptation level that
// drops at once on a bad link and climbs back one step per 10 good seconds,
// the video bitrate for that level, and the labels the call screens show.
#include <QString>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

class CallAdaptation {
 public:
  // 0 full quality, 1 reduced, 2 minimal.
  int level() const { return level_; }
  void sample(const QString& quality, qint64 nowMs);
  // The bitrate ceiling for `base` bits per second at this level, below 80 %
  // of the available outgoing bitrate when that is known, and never under
  // min(base, 32000).
  int bitrate(int base, std::optional<double> available) const;
  // 1, 2 or 4: how far the resolution is scaled down at this level.
  double resolutionScale() const;

 private:
  int level_ = 0;
  std::optional<qint64> goodSince_;
};

// "good", "medium" or "bad" for a sample's round trip, loss and stall (the
// peer sent more while nothing arrived for 3 whole seconds).
QString rateLink(double rttMs, double loss, bool stalled);
// "turn" when either end of the selected pair is a relay, else "p2p".
QString candidatePath(const QString& local, const QString& remote);
// Either engine's quality name as one of "good", "medium", "bad", "unknown".
QString normalizeVoiceQuality(const std::optional<QString>& name);
// The call's quality over the peers' last samples: the worst one, "unknown"
// without any.
QString callQuality(const std::vector<Json>& samples);
// "turn", "p2p" (a local candidate is known) or "connecting".
QString callPathLabel(const std::vector<Json>& samples);

// The counters of one peer kept from one statistics sample to the next, and
// what a sample reads from the statistics of its connection.
class PeerLinkMeter {
 public:
  struct Reading {
    std::optional<QString> localCandidate;
    std::optional<QString> remoteCandidate;
    double rttMs = 0.0;
    double loss = 0.0;
    bool stalled = false;
    QString quality;
    // Bad for its round trip or loss, which a stall alone is not.
    bool badLink = false;
    std::optional<double> availableOutgoing;
  };

  explicit PeerLinkMeter(qint64 createdAtMs) : lastReceivedAt_(createdAtMs) {}
  Reading read(const std::vector<Json>& reports, qint64 nowMs);

 private:
  qint64 packetsReceived_ = 0;
  qint64 packetsLost_ = 0;
  qint64 remotePacketsSent_ = 0;
  qint64 lastReceivedAt_;
};

}  // namespace kivora
