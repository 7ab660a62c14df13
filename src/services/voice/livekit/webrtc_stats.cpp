/*
 * Rewrites webrtcbin's statistics reports into the records and field names the statistics digest
 * reads, one record per report with a text type.
 */
#include "services/voice/livekit/webrtc_stats.h"

namespace kivora {

QString w3cStatName(const QString& gstName) {
  QString out;
  out.reserve(gstName.size());
  bool upper = false;
  for (const QChar c : gstName) {
    if (c == QLatin1Char('-') || c == QLatin1Char('_')) {
      // A separator is dropped and capitalises the next letter, except at the start: "-bytes-sent"
      // gives "bytesSent", and a doubled separator counts once.
      upper = !out.isEmpty();
      continue;
    }
    out.append(upper ? c.toUpper() : c);
    upper = false;
  }
  return out;
}

std::vector<ConnectionStat> connectionStatsFromWebrtc(const Json& reports) {
  std::vector<ConnectionStat> out;
  if (!reports.is_object()) return out;
  for (auto it = reports.begin(); it != reports.end(); ++it) {
    const Json& report = it.value();
    const Json& type = field(report, "type");
    if (!type.is_string()) continue;
    ConnectionStat stat;
    stat.id = QString::fromStdString(it.key());
    stat.type = QString::fromStdString(type.get<std::string>());
    for (auto f = report.begin(); f != report.end(); ++f) {
      // The type already has its own member, so it is left out of the values.
      if (f.key() == "type") continue;
      stat.values[w3cStatName(QString::fromStdString(f.key())).toStdString()] = f.value();
    }
    out.push_back(std::move(stat));
  }
  return out;
}

}  // namespace kivora
