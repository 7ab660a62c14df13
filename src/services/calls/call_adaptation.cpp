/*
 * Turns raw connection statistics into a link rating, and a rating into sending limits.
 * PeerLinkMeter::read() reduces one batch of reports to a Reading by comparing its totals with the
 * previous batch, and rates it through rateLink(). CallAdaptation::sample() takes a rating and
 * moves the level that bitrate() and resolutionScale() look up. Both classes carry state between
 * calls, so the times given to one object must come from the same clock.
 */
#include "services/calls/call_adaptation.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kivora {

namespace {

// Both tables are indexed by level_ and need an entry for each level from 0 to 2.
constexpr double kBitrateFactor[] = {1.0, 0.45, 0.15};
constexpr double kResolutionScale[] = {1.0, 2.0, 4.0};

// A missing, non-numeric or non-finite counter adds 0 to the totals; casting NaN or infinity to an
// integer would be undefined.
qint64 linkCount(const Json& report, const char* key) {
  const Json& value = field(report, key);
  if (!value.is_number()) return 0;
  const double number = value.get<double>();
  return std::isfinite(number) ? static_cast<qint64>(number) : 0;
}

std::optional<QString> textOrNone(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return string(value);
}

}  // namespace

void CallAdaptation::sample(const QString& quality, qint64 nowMs) {
  if (quality == QLatin1String("good")) {
    if (!goodSince_) goodSince_ = nowMs;
    // One step back up per 10 whole good seconds.
    if ((nowMs - *goodSince_) / 1000 >= 10) {
      // Restarting the timer makes each step cost its own ten seconds: at level 2 and good since
      // 0, samples at 10000 and 20000 ms give level 1, then 0.
      level_ = std::max(0, level_ - 1);
      goodSince_ = nowMs;
    }
  } else if (quality == QLatin1String("bad")) {
    goodSince_.reset();
    level_ = 2;
  } else {
    // Any other rating, "unknown" included, acts as medium: it lifts level 0 to 1 but does not
    // ease level 2.
    goodSince_.reset();
    level_ = std::max(level_, 1);
  }
}

int CallAdaptation::bitrate(int base, std::optional<double> available) const {
  // With base 1000000 at level 1 and 500000 available, scaled is 450000 and cap 400000, so 400000
  // results.
  const int scaled = static_cast<int>(std::lround(base * kBitrateFactor[level_]));
  const bool known = available && std::isfinite(*available) && *available > 0;
  const int cap = known ? static_cast<int>(std::lround(*available * 0.8)) : base;
  // The floor is min(base, 32000) because std::clamp needs its lower bound not above the upper:
  // base 20000 yields 20000 at every level.
  return std::clamp(std::min(scaled, cap), std::min(base, 32'000), base);
}

double CallAdaptation::resolutionScale() const { return kResolutionScale[level_]; }

QString rateLink(double rttMs, double loss, bool stalled) {
  // The bounds differ in kind: exactly 400 ms or 0.08 loss is still medium, while exactly 150 ms
  // or 0.02 is no longer good.
  if (stalled || rttMs > 400 || loss > 0.08) return QStringLiteral("bad");
  if (rttMs >= 150 || loss >= 0.02) return QStringLiteral("medium");
  return QStringLiteral("good");
}

QString candidatePath(const QString& local, const QString& remote) {
  return local == QLatin1String("relay") || remote == QLatin1String("relay") ? QStringLiteral("turn")
                                                                             : QStringLiteral("p2p");
}

QString normalizeVoiceQuality(const std::optional<QString>& name) {
  if (!name) return QStringLiteral("unknown");
  if (*name == QLatin1String("excellent") || *name == QLatin1String("good")) return QStringLiteral("good");
  if (*name == QLatin1String("poor") || *name == QLatin1String("lost") || *name == QLatin1String("bad"))
    return QStringLiteral("bad");
  if (*name == QLatin1String("medium")) return QStringLiteral("medium");
  return QStringLiteral("unknown");
}

QString callQuality(const std::vector<Json>& samples) {
  bool any = false;
  bool medium = false;
  for (const Json& sample : samples) {
    if (!sample.is_object() || sample.empty()) continue;
    any = true;
    if (isText(field(sample, "quality"), "bad")) return QStringLiteral("bad");
    medium = medium || isText(field(sample, "quality"), "medium");
  }
  if (medium) return QStringLiteral("medium");
  // A non-empty sample whose quality is absent or unrecognised still counts as good here.
  return any ? QStringLiteral("good") : QStringLiteral("unknown");
}

QString callPathLabel(const std::vector<Json>& samples) {
  bool local = false;
  for (const Json& sample : samples) {
    if (!sample.is_object() || sample.empty()) continue;
    if (isText(field(sample, "path"), "turn")) return QStringLiteral("turn");
    // Only remembered, since a later sample may still turn out to be relayed.
    local = local || !field(sample, "local_candidate").is_null();
  }
  return local ? QStringLiteral("p2p") : QStringLiteral("connecting");
}

PeerLinkMeter::Reading PeerLinkMeter::read(const std::vector<Json>& reports, qint64 nowMs) {
  // A pass of its own, because a pair may come before the transport or candidate reports it is
  // matched with. The pointers lead into `reports` and hold for this call only.
  QHash<QString, const Json*> byId;
  QString selectedId;
  bool transportSeen = false;
  for (const Json& report : reports) {
    byId.insert(stringAt(report, "id"), &report);
    if (!transportSeen && isText(field(report, "type"), "transport")) {
      transportSeen = true;
      selectedId = stringAt(report, "selectedCandidatePairId");
    }
  }
  const Json* pair = nullptr;
  const Json* selected = nullptr;
  const Json* nominated = nullptr;
  qint64 received = 0;
  qint64 lost = 0;
  qint64 remoteSent = 0;
  for (const Json& report : reports) {
    const Json& type = field(report, "type");
    if (isText(type, "candidate-pair") && isText(field(report, "state"), "succeeded")) {
      if (!pair && !selectedId.isEmpty() && stringAt(report, "id") == selectedId) pair = &report;
      if (!selected && isTrue(report, "selected")) selected = &report;
      if (!nominated && isTrue(report, "nominated")) nominated = &report;
    } else if (isText(type, "inbound-rtp")) {
      received += linkCount(report, "packetsReceived");
      lost += linkCount(report, "packetsLost");
    } else if (isText(type, "remote-outbound-rtp")) {
      remoteSent += linkCount(report, "packetsSent");
    }
  }
  // The transport's own choice wins, then a pair marked selected, then a nominated one; all three
  // had to be in state succeeded.
  if (!pair) pair = selected ? selected : nominated;

  Reading out;
  if (pair) {
    const Json* local = byId.value(stringAt(*pair, "localCandidateId"));
    const Json* remote = byId.value(stringAt(*pair, "remoteCandidateId"));
    if (local) out.localCandidate = textOrNone(field(*local, "candidateType"));
    if (remote) out.remoteCandidate = textOrNone(field(*remote, "candidateType"));
    const Json& rtt = field(*pair, "currentRoundTripTime");
    // Seconds to milliseconds: 0.25 becomes 250. Without a pair the round trip stays 0 and cannot
    // worsen the rating.
    if (rtt.is_number()) out.rttMs = rtt.get<double>() * 1000.0;
    const Json& available = field(*pair, "availableOutgoingBitrate");
    if (available.is_number()) out.availableOutgoing = available.get<double>();
  }
  const qint64 previousRemoteSent = std::exchange(remotePacketsSent_, remoteSent);
  // Compares with the previous total, so it must run before packetsReceived_ is overwritten below.
  if (packetsReceived_ < received) lastReceivedAt_ = nowMs;
  // Totals can shrink when a stream's report disappears, and a negative difference counts as 0.
  // With 95 more received and 5 more lost, the loss is 5 / 100 = 0.05.
  const qint64 deltaLost = std::max<qint64>(0, lost - packetsLost_);
  const qint64 deltaReceived = std::max<qint64>(0, received - packetsReceived_);
  out.loss = deltaLost + deltaReceived > 0
                 ? static_cast<double>(deltaLost) / static_cast<double>(deltaLost + deltaReceived)
                 : 0.0;
  // The peer says it goes on sending while nothing has come for 3 s.
  out.stalled = previousRemoteSent < remoteSent && (nowMs - lastReceivedAt_) / 1000 > 2;
  out.quality = rateLink(out.rttMs, out.loss, out.stalled);
  // Repeats the limits of rateLink(); change both together.
  out.badLink = out.rttMs > 400 || out.loss > 0.08;
  packetsReceived_ = received;
  packetsLost_ = lost;
  return out;
}

}  // namespace kivora
