/*
 * Condenses one reading of WebRTC reports into a ConnectionSnapshot. sample() removes duplicate
 * reports, uses the candidate pairs in use to find route, relay hosts and round trip, then walks
 * the RTP reports for loss, jitter, bitrates and pictures. Rates need the counters_ of the
 * preceding call, which each call replaces at its end, so a first reading, or the first after
 * clear(), has no bitrates and takes loss from fractionLost alone. Figures that were not reported
 * stay empty instead of turning into zero.
 */
#include "services/voice/connection_stats.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace kivora {

namespace {
// A figure counts only when it is a finite number that is not negative.
std::optional<double> number(const Json& values, const char* key) {
  const Json& v = field(values, key);
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  return d;
}

// Keeps the worst figure among several streams or peers; an absent value changes nothing.
void takeLarger(std::optional<double>& into, std::optional<double> other) {
  if (!other) return;
  if (!into || *other > *into) into = other;
}

// An empty total starts from 0 on the first contribution, so a rate stays empty until some stream
// provides one.
void add(std::optional<double>& into, double value) { into = into.value_or(0.0) + value; }

QString text(const Json& values, const char* key) {
  const Json& v = field(values, key);
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

std::optional<QString> relayHost(const Json& candidate) {
  const Json& url = field(candidate, "url");
  if (!url.is_string()) return std::nullopt;
  const QString s = QString::fromStdString(url.get<std::string>());
  if (s.size() > 1024) return std::nullopt;
  static const QRegularExpression scheme(QStringLiteral("^(turns?):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = scheme.match(s);
  if (!m.hasMatch()) return std::nullopt;
  QString rest = m.captured(2);
  if (!rest.startsWith(QLatin1String("//"))) rest.prepend(QStringLiteral("//"));
  const QUrl parsed(m.captured(1) + QLatin1Char(':') + rest);
  const QString host = parsed.host();
  if (host.isEmpty()) return std::nullopt;
  return host;
}
}  // namespace

ConnectionSnapshot ConnectionStatsSampler::sample(const std::vector<ConnectionStat>& stats, qint64 nowMs,
                                                  const QString& route, const std::optional<QString>& server) {
  // Distinct reports, in first-seen order; a later one with the same key wins.
  std::vector<const ConnectionStat*> reports;
  // Maps each key to its index in `reports`, so a later duplicate replaces the pointer in place
  // and keeps the first one's position. The pointers lead into `stats` and hold for this call
  // only.
  QHash<QString, qsizetype> position;
  for (const ConnectionStat& s : stats) {
    const QString key = s.peerId + QLatin1Char(':') + s.type + QLatin1Char(':') + s.id;
    auto it = position.find(key);
    if (it == position.end()) {
      position.insert(key, static_cast<qsizetype>(reports.size()));
      reports.push_back(&s);
    } else {
      reports[static_cast<size_t>(*it)] = &s;
    }
  }

  // The pairs that transports name as selected, and the peers that have such a transport.
  QSet<QString> selectedIds, peersWithTransport;
  for (const ConnectionStat* s : reports) {
    if (s->type != QLatin1String("transport")) continue;
    const Json& pair = field(s->values, "selectedCandidatePairId");
    if (!pair.is_string()) continue;
    selectedIds.insert(s->peerId + QLatin1Char(':') + QString::fromStdString(pair.get<std::string>()));
    peersWithTransport.insert(s->peerId);
  }
  // Keyed without the type, because a candidate pair refers to its candidates by id alone.
  QHash<QString, const ConnectionStat*> byId;
  for (const ConnectionStat* s : reports) byId.insert(s->peerId + QLatin1Char(':') + s->id, s);

  QString r = route;
  std::optional<double> rtt;
  QSet<QString> relays;
  for (const ConnectionStat* s : reports) {
    if (s->type != QLatin1String("candidate-pair") || text(s->values, "state") != QLatin1String("succeeded")) continue;
    // A transport's own choice outranks the flags on the pair; "selected" or "nominated" decide
    // only for peers whose transports name no pair.
    const bool selected = peersWithTransport.contains(s->peerId)
                              ? selectedIds.contains(s->peerId + QLatin1Char(':') + s->id)
                              : (isTrue(s->values, "selected") || isTrue(s->values, "nominated"));
    if (!selected) continue;
    // Reported in seconds: 0.045 becomes 45 ms.
    if (auto current = number(s->values, "currentRoundTripTime")) takeLarger(rtt, *current * 1000.0);
    // On the media server route the given route stands, and no relay is looked up.
    if (route == QLatin1String("sfu")) continue;
    const ConnectionStat* local = byId.value(s->peerId + QLatin1Char(':') + text(s->values, "localCandidateId"));
    const ConnectionStat* remote = byId.value(s->peerId + QLatin1Char(':') + text(s->values, "remoteCandidateId"));
    // Static, because the references below may bind to it when a candidate is not found.
    static const Json kMissing;
    const Json& localType = local ? field(local->values, "candidateType") : kMissing;
    const Json& remoteType = remote ? field(remote->values, "candidateType") : kMissing;
    if (isText(localType, "relay") || isText(remoteType, "relay")) {
      // A relay at either end makes the route "turn", but a host is read only from our own
      // candidate.
      if (isText(localType, "relay")) {
        if (auto host = relayHost(local->values)) relays.insert(*host);
      }
      r = QStringLiteral("turn");
    } else if (r != QLatin1String("turn") && localType.is_string() && remoteType.is_string()) {
      r = QStringLiteral("p2p");
    }
  }

  std::optional<double> loss, jitter, send, receive;
  double lost = 0, received = 0;
  bool lossSeen = false;
  std::vector<ConnectionMedia> media;
  QHash<QString, Counters> fresh;
  for (const ConnectionStat* s : reports) {
    const bool inbound = s->type == QLatin1String("inbound-rtp");
    const bool remoteInbound = s->type == QLatin1String("remote-inbound-rtp");
    const bool outbound = s->type == QLatin1String("outbound-rtp");
    if (remoteInbound) {
      if (auto rt = number(s->values, "roundTripTime")) takeLarger(rtt, *rt * 1000.0);
      if (auto fl = number(s->values, "fractionLost"); fl && *fl <= 1.0) takeLarger(loss, *fl);
    }
    if (!inbound && !remoteInbound && !outbound) continue;
    const QString key = s->peerId + QLatin1Char(':') + s->type + QLatin1Char(':') + s->id;
    const std::optional<double> bytes = number(s->values, inbound ? "bytesReceived" : "bytesSent");
    const std::optional<double> pr = number(s->values, "packetsReceived");
    const std::optional<double> pl = number(s->values, "packetsLost");
    if (auto prev = counters_.find(key); prev != counters_.end()) {
      const double elapsed = static_cast<double>(nowMs - prev->atMs) / 1000.0;
      // Two readings at the same time would divide by zero, and after more than 30 seconds the old
      // counters are not used for a rate.
      if (elapsed > 0 && elapsed <= 30) {
        // A counter that went down has started over, so this interval is skipped. Growth from
        // 125,000 to 250,000 bytes in one second adds 1,000,000 bits per second.
        if (bytes && prev->bytes && *bytes >= *prev->bytes) {
          add(inbound ? receive : send, (*bytes - *prev->bytes) * 8.0 / elapsed);
        }
        if ((inbound || remoteInbound) && pr && pl && prev->packetsReceived && prev->packetsLost &&
            *pr >= *prev->packetsReceived && *pl >= *prev->packetsLost) {
          lossSeen = true;
          lost += *pl - *prev->packetsLost;
          received += *pr - *prev->packetsReceived;
        }
      }
    }
    // Streams beyond kMaxStreams are not remembered and so give no rate next time either.
    if (fresh.size() < kMaxStreams) fresh.insert(key, Counters{nowMs, bytes, pr, pl});
    if (inbound || remoteInbound) {
      if (auto j = number(s->values, "jitter")) takeLarger(jitter, *j * 1000.0);
    }
    std::optional<qint64> width, height;
    // Capped before the cast, since converting a double outside the range of qint64 is undefined.
    if (auto w = number(s->values, "frameWidth")) width = static_cast<qint64>(std::min(*w, 1e15));
    if (auto h = number(s->values, "frameHeight")) height = static_cast<qint64>(std::min(*h, 1e15));
    const std::optional<double> fps = number(s->values, "framesPerSecond");
    // Audio reports carry neither width nor frame rate and are left out here.
    if ((width || fps) && media.size() < static_cast<size_t>(kMaxMedia)) {
      media.push_back(ConnectionMedia{s->source.value_or(QStringLiteral("video")), width, height, fps});
    }
  }
  // Streams missing from this reading are forgotten along with the old counters.
  counters_ = std::move(fresh);

  std::optional<QString> shownServer = server;
  if (!shownServer && !relays.isEmpty()) {
    // A QSet has no fixed order; sorting keeps the shown text the same from one reading to the
    // next.
    QStringList hosts(relays.begin(), relays.end());
    hosts.sort();
    shownServer = hosts.mid(0, 3).join(QStringLiteral(", "));
  }
  // Loss over all streams together: 5 lost and 95 received give 5 / 100 = 0.05, which replaces a
  // reported fractionLost only when it is larger. The sum is tested because an idle interval would
  // divide by zero.
  if (lossSeen && lost + received > 0) takeLarger(loss, lost / (lost + received));
  return ConnectionSnapshot{r, shownServer, rtt, loss, jitter, send, receive, std::move(media)};
}

}  // namespace kivora
