#pragma once
// The bytes a call sent to and received from each owner (a peer's user id,
// or "sfu" for the media server) since the session began. The statistics'
// byte counters start again on every new connection or renegotiation; the
// totals go on across those resets, and across a peer that reconnects.
#include <QHash>
#include <QString>
#include <vector>

#include "model/json.h"

namespace kivora {

class MediaTotals {
 public:
  // Adds the "outbound-rtp" ("bytesSent") and "inbound-rtp"
  // ("bytesReceived") counters of `reports` to the owner's totals; answers
  // a copy {"bytes_sent", "bytes_received"}.
  Json add(const QString& owner, const std::vector<Json>& reports);
  // The totals so far ({"bytes_sent": 0, "bytes_received": 0} for a stranger).
  Json of(const QString& owner) const;
  // A removed peer's counters go; its totals stay for its return.
  void dropCounters(const QString& owner);
  void clear();

 private:
  struct Totals {
    qint64 sent = 0;
    qint64 received = 0;
  };
  QHash<QString, Totals> totals_;
  // owner ":" report type ":" report id -> the counter last read.
  QHash<QString, qint64> counters_;
};

}  // namespace kivora
