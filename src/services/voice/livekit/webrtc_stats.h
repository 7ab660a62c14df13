#pragma once
// webrtcbin answers statistics as one structure per report, keyed by report
// id, with hyphenated field names ("bytes-received"); the statistics digest
// reads the W3C names ("bytesReceived"). This turns the one into the other.
#include <QString>
#include <vector>

#include "model/json.h"
#include "services/voice/connection_stats.h"

namespace kivora {

// "bytes-received" -> "bytesReceived"; a name without hyphens stays.
QString w3cStatName(const QString& gstName);

// reports: {id: {"type": "inbound-rtp", "bytes-received": 10, ...}} as the
// platform reads the structure. Reports without a text type are skipped;
// every value keeps its JSON type. The peer id is "" (one server).
std::vector<ConnectionStat> connectionStatsFromWebrtc(const Json& reports);

}  // namespace kivora
