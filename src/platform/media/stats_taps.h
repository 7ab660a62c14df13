#pragma once
// What webrtcbin (1.22) leaves out of its statistics, put back from what the
// peer knows, before anyone reads them:
// - the selected candidate pair carries no state and no round-trip time:
//   it is marked "succeeded" (nominated, selected) and its
//   "current-round-trip-time" is the mean of the RTCP round trips of the
//   "remote-inbound-rtp" reports;
// - the candidates' types are swapped: each candidate takes the type its
//   pair names it by ("local-candidate-id" or "remote-candidate-id");
// - RTP reports name no section: each stream of a known SSRC gets its "mid";
// - no audio levels: the level taps on each received track and on each sent
//   audio track's capture give "audio-level" and the energy counters
//   ("total-audio-energy", "total-samples-duration") to the "inbound-rtp"
//   report and to a "media-source" report of each sent track, which its
//   "outbound-rtp" names by "media-source-id";
// - no video figures: each received video stream gets the size its decoder
//   puts out and the frames decoded per second over the last interval, and
//   each sent layer the size and rate its encoder puts out ("frame-width",
//   "frame-height", "frames-per-second").
// Field names stay GStreamer's (hyphens); readers turn them into the
// standard's.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace kivora {

struct StatsTap {
  QString mid;
  quint32 ssrc = 0;
  // A sent track (its capture); else a received one.
  bool sent = false;
  bool audio = true;
  // Linear 0..1, the loudest sample of the last interval.
  double audioLevel = 0.0;
  // Sum of (sample / full scale)^2 x sample duration, in seconds.
  double totalAudioEnergy = 0.0;
  double totalSamplesDuration = 0.0;
  // Video: the size decoded (received) or encoded (sent) now, and frames
  // per second; none where not known yet.
  std::optional<int> frameWidth;
  std::optional<int> frameHeight;
  std::optional<double> framesPerSecond;
};

// Frames per second between two readings of a frame counter; none without
// an earlier reading, over no time, or when the counter started again (a
// track that was made anew).
inline std::optional<double> framesPerSecondOver(qint64 earlierFrames, qint64 earlierMs, qint64 frames,
                                                 qint64 nowMs) {
  if (earlierFrames < 0 || nowMs <= earlierMs || frames < earlierFrames) return std::nullopt;
  return double(frames - earlierFrames) * 1000.0 / double(nowMs - earlierMs);
}

inline QJsonObject withStatsTaps(QJsonObject reports, const std::vector<StatsTap>& taps) {
  double rttSum = 0.0;
  int rttCount = 0;
  QStringList selectedPairs;
  for (auto it = reports.constBegin(); it != reports.constEnd(); ++it) {
    const QJsonObject report = it.value().toObject();
    const QString type = report.value(QLatin1String("type")).toString();
    if (type == QLatin1String("remote-inbound-rtp")) {
      const QJsonValue rtt = report.value(QLatin1String("round-trip-time"));
      if (rtt.isDouble() && rtt.toDouble() >= 0) {
        rttSum += rtt.toDouble();
        ++rttCount;
      }
    } else if (type == QLatin1String("transport")) {
      const QString pair = report.value(QLatin1String("selected-candidate-pair-id")).toString();
      if (!pair.isEmpty()) selectedPairs << pair;
    }
  }
  auto update = [&reports](const QString& id, auto&& change) {
    auto it = reports.find(id);
    if (it == reports.end() || !it->isObject()) return;
    QJsonObject report = it->toObject();
    change(report);
    *it = report;
  };
  for (const QString& pairId : selectedPairs) {
    update(pairId, [&](QJsonObject& pair) {
      if (pair.value(QLatin1String("type")).toString() != QLatin1String("candidate-pair")) return;
      if (!pair.contains(QLatin1String("state"))) {
        pair.insert(QLatin1String("state"), QStringLiteral("succeeded"));
        pair.insert(QLatin1String("nominated"), true);
        pair.insert(QLatin1String("selected"), true);
      }
      if (!pair.contains(QLatin1String("current-round-trip-time")) && rttCount > 0)
        pair.insert(QLatin1String("current-round-trip-time"), rttSum / rttCount);
    });
  }
  QStringList pairs;
  for (auto it = reports.constBegin(); it != reports.constEnd(); ++it)
    if (it.value().toObject().value(QLatin1String("type")).toString() == QLatin1String("candidate-pair"))
      pairs << it.key();
  for (const QString& pairId : pairs) {
    const QJsonObject pair = reports.value(pairId).toObject();
    const QString local = pair.value(QLatin1String("local-candidate-id")).toString();
    const QString remote = pair.value(QLatin1String("remote-candidate-id")).toString();
    if (!local.isEmpty())
      update(local, [](QJsonObject& c) { c.insert(QLatin1String("type"), QStringLiteral("local-candidate")); });
    if (!remote.isEmpty())
      update(remote, [](QJsonObject& c) { c.insert(QLatin1String("type"), QStringLiteral("remote-candidate")); });
  }
  auto addLevels = [](QJsonObject& report, const StatsTap& tap) {
    report.insert(QLatin1String("audio-level"), tap.audioLevel);
    report.insert(QLatin1String("total-audio-energy"), tap.totalAudioEnergy);
    report.insert(QLatin1String("total-samples-duration"), tap.totalSamplesDuration);
  };
  QJsonObject sources;
  for (auto it = reports.begin(); it != reports.end(); ++it) {
    QJsonObject report = it->toObject();
    const QString type = report.value(QLatin1String("type")).toString();
    const bool inbound = type == QLatin1String("inbound-rtp");
    if (!inbound && type != QLatin1String("outbound-rtp")) continue;
    const QJsonValue ssrcValue = report.value(QLatin1String("ssrc"));
    if (!ssrcValue.isDouble()) continue;
    const auto ssrc = static_cast<quint32>(ssrcValue.toDouble());
    for (const StatsTap& tap : taps) {
      if (tap.ssrc != ssrc || tap.sent == inbound || tap.mid.isEmpty()) continue;
      report.insert(QLatin1String("mid"), tap.mid);
      if (!tap.audio) {
        if (tap.frameWidth && tap.frameHeight) {
          report.insert(QLatin1String("frame-width"), *tap.frameWidth);
          report.insert(QLatin1String("frame-height"), *tap.frameHeight);
        }
        if (tap.framesPerSecond) report.insert(QLatin1String("frames-per-second"), *tap.framesPerSecond);
      }
      if (tap.audio && inbound) addLevels(report, tap);
      if (tap.audio && !inbound) {
        const QString sourceId = QStringLiteral("media-source_") + tap.mid;
        report.insert(QLatin1String("media-source-id"), sourceId);
        QJsonObject source{{QLatin1String("type"), QStringLiteral("media-source")},
                           {QLatin1String("id"), sourceId},
                           {QLatin1String("kind"), QStringLiteral("audio")},
                           {QLatin1String("mid"), tap.mid}};
        if (report.contains(QLatin1String("timestamp")))
          source.insert(QLatin1String("timestamp"), report.value(QLatin1String("timestamp")));
        addLevels(source, tap);
        sources.insert(sourceId, source);
      }
      *it = report;
      break;
    }
  }
  for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) reports.insert(it.key(), it.value());
  return reports;
}

}  // namespace kivora
