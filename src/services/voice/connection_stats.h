#pragma once
// How one participant's media travels: the statistics reports an engine
// reads (W3C WebRTC names) and the digest the connection details show. Rates
// and loss come from the difference of two readings, so the sampler keeps the
// previous counters of each RTP stream.
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

struct ConnectionStat {
  QString id;
  QString type;
  Json values = Json::object();
  // "camera" or "screen" for a report of such a video.
  std::optional<QString> source;
  // "" on the media server (one connection).
  QString peerId;
};

struct ConnectionReading {
  std::vector<ConnectionStat> stats;
  QString route;
  std::optional<QString> server;
};

struct ConnectionMedia {
  QString kind;
  std::optional<qint64> width;
  std::optional<qint64> height;
  std::optional<double> framesPerSecond;
};

struct ConnectionSnapshot {
  QString route;
  std::optional<QString> server;
  std::optional<double> roundTripMs;
  std::optional<double> loss;
  std::optional<double> jitterMs;
  std::optional<double> sendBitrate;
  std::optional<double> receiveBitrate;
  std::vector<ConnectionMedia> media;
};

class ConnectionStatsSampler {
 public:
  static constexpr int kMaxStreams = 128;
  static constexpr int kMaxMedia = 32;

  // now: the local time of the reading in ms.
  ConnectionSnapshot sample(const std::vector<ConnectionStat>& stats, qint64 nowMs, const QString& route,
                            const std::optional<QString>& server);
  // Rates start afresh after this (the panel clears when it is hidden).
  void clear() { counters_.clear(); }

 private:
  struct Counters {
    qint64 atMs = 0;
    std::optional<double> bytes;
    std::optional<double> packetsReceived;
    std::optional<double> packetsLost;
  };
  QHash<QString, Counters> counters_;
};

}  // namespace kivora
