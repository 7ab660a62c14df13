// The call engine's reading of its links: the 2-second quality sample of
// every peer (rating, adaptation level, byte totals, the call's quality and
// path), the 400 ms speech detection, and the statistics the service gets
// every 30 s, before a move to the media server, for a peer that leaves and
// once more at the close.
#include <QPointer>
#include <QSet>
#include <cmath>
#include <utility>

#include "model/api_path.h"
#include "services/calls/call_adaptation.h"
#include "services/calls/mesh_call_engine.h"
#include "services/calls/sender_tuning.h"

namespace kivora {

// Turns each link's raw statistics into ratings, sender settings, speech marks and report bodies.
// One state per user, tied to the link it was made for, is shared by the slow quality pass and the
// fast speech pass; each has its own flag against overlap, and the speech pass also gives way to
// the quality pass. The quality pass stores a finished sample, which the getters and the reports
// then read without measuring again. Nearly every step awaits, so after each await the code checks
// that the engine, and where it matters the session and link, are still the same before using
// them.
struct MeshCallEngine::PeerQuality {
  const CallConnection* link = nullptr;
  PeerLinkMeter meter;
  CallAdaptation adaptation;
  Json lastSample = Json::object();
  SpeechMeter speech;
  // Start of the current unbroken run of bad samples; empty while the link is not known to be bad.
  std::optional<qint64> badSince;
  explicit PeerQuality(qint64 createdAtMs) : meter(createdAtMs) {}
};

// The link is compared by address only. The shared pointer lets a coroutine keep its state across
// an await even when the map entry is replaced meanwhile.
std::shared_ptr<MeshCallEngine::PeerQuality> MeshCallEngine::qualityOf(const QString& userId,
                                                                       const CallConnection* link) {
  std::shared_ptr<PeerQuality>& state = peerQuality_[userId];
  // A new connection of the user starts its counters, level and sample anew.
  if (!state || state->link != link) {
    state = std::make_shared<PeerQuality>(clock_->nowMs());
    state->link = link;
  }
  return state;
}

// Goes by the mesh's current peers, so a state left in the map for someone no longer in the mesh
// does not count.
bool MeshCallEngine::peersSpeaking() const {
  for (const QString& id : mesh_.peerIds())
    if (peerSpeaking(id)) return true;
  return false;
}

// Reads with value(), which adds no entry for an unknown user, unlike the lookup in qualityOf.
bool MeshCallEngine::peerSpeaking(const QString& userId) const {
  const std::shared_ptr<PeerQuality> state = peerQuality_.value(userId);
  return state && state->speech.speaking();
}

double MeshCallEngine::peerLevel(const QString& userId) const {
  const std::shared_ptr<PeerQuality> state = peerQuality_.value(userId);
  return state ? state->speech.level() : 0.0;
}

// An empty object until the first sample of the current link is complete.
Json MeshCallEngine::lastSample(const QString& userId) const {
  const std::shared_ptr<PeerQuality> state = peerQuality_.value(userId);
  return state ? state->lastSample : Json::object();
}

// A call that finds a pass running returns at once and does not wait for it. Peers are read one
// after another, and listeners are told once, after the last.
QCoro::Task<void> MeshCallEngine::sample(bool finalSample) {
  // Becomes null when the engine is destroyed during an await; no member may be touched after an
  // await before this is tested.
  QPointer<MeshCallEngine> self(this);
  if (sampling_ || (closed_ && !finalSample)) co_return;
  // Harmless to repeat on each pass, as a running timer is left alone; this is also what starts
  // speech detection again after a return from the media server.
  listenForSpeech();
  sampling_ = true;
  try {
    if (mode() == QLatin1String("sfu")) {
      CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
      quality_ = normalizeVoiceQuality(sfu ? std::optional<QString>(sfu->quality()) : std::nullopt);
      pathLabel_ = QStringLiteral("sfu");
      // Keeps the media server's byte totals current.
      QCoro::Task<Json> reading = sfuStats();
      co_await std::move(reading);
      if (!self) co_return;
    } else {
      for (const QString& peerId : mesh_.peerIds()) {
        QCoro::Task<void> sampling = samplePeer(peerId, finalSample);
        co_await std::move(sampling);
        if (!self) co_return;
      }
      std::vector<Json> samples;
      // The peer list is asked for again after the awaits: someone who left during the pass no
      // longer weighs on the call's quality, and someone who just joined adds an empty sample.
      for (const QString& peerId : mesh_.peerIds()) samples.push_back(lastSample(peerId));
      quality_ = callQuality(samples);
      // A connected link already reads "p2p" before its first sample names
      // a candidate.
      const QString path = callPathLabel(samples);
      if (path != QLatin1String("connecting") || pathLabel_ != QLatin1String("p2p")) pathLabel_ = path;
    }
  } catch (...) {
    // The flag has to be cleared on failure too, or every later quality pass and mesh speech pass
    // would return at its guard.
    if (self) self->sampling_ = false;
    throw;
  }
  sampling_ = false;
  notifyListeners();
}

// One statistics reading feeds everything here: the rating, the byte totals, the adaptation level,
// the senders, the escalation clock and the stored sample. The user id is taken by value because
// the coroutine outlives the caller's argument.
QCoro::Task<void> MeshCallEngine::samplePeer(QString userId, bool finalSample) {
  QPointer<MeshCallEngine> self(this);
  const CallMesh::Peer* peer = mesh_.peer(userId);
  auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
  if (!link) co_return;
  const std::shared_ptr<PeerQuality> state = qualityOf(userId, link);
  // The final sample runs while the session closes; any other needs it open.
  const auto current = [this, self, userId, link, finalSample] {
    // The engine is tested first because closed_ and mesh_ belong to it. The link is only compared
    // here, not used, so the test also works for a link that has been replaced.
    if (!self || (closed_ && !finalSample)) return false;
    const CallMesh::Peer* now = mesh_.peer(userId);
    return now && now->connection.get() == link;
  };
  QCoro::Task<std::vector<Json>> reading = link->statistics();
  const std::vector<Json> reports = co_await std::move(reading);
  // A reading that comes back for a replaced link is dropped before it can reach the meter or the
  // totals.
  if (!current()) co_return;
  const qint64 now = clock_->nowMs();
  const PeerLinkMeter::Reading read = state->meter.read(reports, now);
  // The totals are kept by user id outside PeerQuality, so the fresh state made for a new link
  // does not reset them.
  const Json totals = totals_.add(userId, reports);
  // Must come before tuneSenders, so that the senders follow the level of this sample and not the
  // one before.
  state->adaptation.sample(read.quality, now);
  if (!closed_) tuneSenders(userId, link, state->adaptation, read.availableOutgoing);
  // Voice rooms move to the media server after 12 s of a bad link (by its
  // round trip or loss; a stall alone does not count).
  if (apiPrefix_ == QLatin1String("/voice/p2p") && !closed_) {
    if (read.badLink) {
      if (!state->badSince) state->badSince = now;
      // Whole seconds are compared: with a 12 s limit, 11,999 ms counts as 11 and waits, 12,000 ms
      // counts as 12 and moves. At one sample every 2 s that is the seventh bad one in a row. The
      // start time stays set, so each further bad sample asks again.
      if ((now - state->badSince.value_or(now)) / 1000 >= kBadLinkEscalationMs / 1000) background(escalate());
    } else {
      // One sample without a bad link starts the count from zero.
      state->badSince.reset();
    }
  }
  // The path stays null until both ends' candidates are known, and a sample with a null path is
  // not reported to the service.
  const bool bothKnown = read.localCandidate && read.remoteCandidate;
  const auto textOrNull = [](const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(); };
  Json body = Json::object();
  body["peer_id"] = userId.toStdString();
  body["path"] = bothKnown ? Json(candidatePath(*read.localCandidate, *read.remoteCandidate).toStdString()) : Json();
  body["bytes_sent"] = totals.value("bytes_sent", 0);
  body["bytes_received"] = totals.value("bytes_received", 0);
  body["local_candidate"] = textOrNull(read.localCandidate);
  body["remote_candidate"] = textOrNull(read.remoteCandidate);
  body["rtt_ms"] = read.rttMs;
  body["packet_loss"] = read.loss;
  body["quality"] = read.quality.toStdString();
  // Replaced in one go at the end, so a failed or dropped reading leaves the previous complete
  // sample in place.
  state->lastSample = std::move(body);
  // Tells the peer how we rate the link, as a small message such as {"quality":"medium"}.
  if (!closed_) link->sendChannelText(QString::fromStdString(dumpJson(Json{{"quality", read.quality.toStdString()}})));
}

// Runs after each sample and, through retune, between samples; then there is no bandwidth estimate
// and available is empty.
void MeshCallEngine::tuneSenders(const QString& userId, CallLink* link, const CallAdaptation& adaptation,
                                 std::optional<double> available) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  if (!peer || !peer->negotiation) return;
  const ScreenDemand& demand = peer->negotiation->sources().demand();
  const std::vector<CallSender> senders = link->senders();
  int videoSenders = 0;
  // Counted before the main loop because each video sender's encoding is given the full number: a
  // camera and a screen make 2 for both.
  for (const CallSender& sender : senders) videoSenders += sender.kind == QLatin1String("video") ? 1 : 0;
  // The index names the sender to the link, so the list must be walked in the order the link gave
  // it.
  for (int i = 0; i < static_cast<int>(senders.size()); ++i) {
    const CallSender& sender = senders[static_cast<size_t>(i)];
    // Starts from the sender's present parameters, so fields not set below keep their values.
    CallSenderParameters parameters = sender.parameters;
    if (sender.kind == QLatin1String("audio")) {
      // The microphone sends at the session's rate whatever the level; a
      // screen's sound goes only where its screen goes.
      const bool screenAudio =
          !sender.trackId.isEmpty() && screenStream_ && screenStream_->audioTrackIds().contains(sender.trackId);
      std::optional<QString> screenTrack;
      // The first screen track stands for the picture the sound belongs to; the encoding checks
      // the peer's demand against it.
      if (screenAudio && !screenTracks().isEmpty()) screenTrack = screenTracks().front();
      const AudioEncoding encoding = audioEncoding(screenAudio, screenTrack, limits_, demand);
      parameters.active = encoding.active;
      parameters.maxBitrate = encoding.maxBitrate;
    } else {
      VideoSenderInput input;
      // A sender without a track is still tuned, but with no track id and never as a screen.
      if (!sender.trackId.isEmpty()) input.trackId = sender.trackId;
      input.screen = !sender.trackId.isEmpty() && screenTracks().contains(sender.trackId);
      input.shareQuality = shareQuality_;
      input.limits = limits_;
      // A voice room's peers each get their own copy of the camera.
      input.roomPeers = apiPrefix_ == QLatin1String("/voice/p2p") ? static_cast<int>(mesh_.peerIds().size()) : 0;
      input.videoSenders = videoSenders;
      input.available = available;
      const VideoEncoding encoding = videoEncoding(input, adaptation, demand);
      parameters.active = encoding.active;
      parameters.maxBitrate = encoding.maxBitrate;
      parameters.scaleResolutionDownBy = encoding.scaleResolutionDownBy;
      parameters.maxFramerate = encoding.maxFramerate;
    }
    // The link touches nothing for values that did not change.
    link->setSenderParameters(i, parameters);
  }
}

void MeshCallEngine::listenForSpeech() {
  if (closed_ || mode() == QLatin1String("sfu") || speechTimer_.active()) return;
  speechTimer_.startPeriodic(kSpeechMs, [this] { background(senseSpeech()); });
}

// Each tick reads every peer's link in turn. Incoming audio reports give the peers' speech, and
// the first peer's link also gives our own.
QCoro::Task<void> MeshCallEngine::senseSpeech() {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return;
  if (mode() == QLatin1String("sfu")) {
    // On the media server the mesh's detection ends itself: the timer stops and all meters are
    // cleared.
    speechTimer_.cancel();
    // Gathered before the resets, so listeners are told only when a speaking mark actually
    // disappears.
    bool anyone = localSpeech_.speaking();
    for (const std::shared_ptr<PeerQuality>& state : std::as_const(peerQuality_)) {
      anyone = anyone || state->speech.speaking();
      state->speech.reset();
    }
    localSpeech_.reset();
    if (anyone) notifyListeners();
    co_return;
  }
  // A tick that meets a slow reading or a quality pass is skipped, not queued; the next tick tries
  // again.
  if (sensingSpeech_ || sampling_) co_return;
  sensingSpeech_ = true;
  const qint64 generation = generation_;
  bool changed = false;
  const QStringList peers = mesh_.peerIds();
  // With no peers there is no link to read our microphone through, so a speaking mark would
  // otherwise stay on.
  if (peers.isEmpty() && localSpeech_.speaking()) {
    localSpeech_.reset();
    changed = true;
  }
  QSet<QString> local;
  if (microphoneStream_)
    for (const QString& track : microphoneStream_->audioTrackIds()) local.insert(track);
  try {
    for (int i = 0; i < peers.size(); ++i) {
      const QString& peerId = peers[i];
      const CallMesh::Peer* peer = mesh_.peer(peerId);
      auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
      if (!link || !peer->negotiation) continue;
      // The peer's microphone tracks: no screen sound, and only those it
      // announced as its microphone when it did.
      const PeerMediaSources& sources = peer->negotiation->sources();
      // Example: the link has tracks a and b. If the peer announced a as its microphone, only a
      // stays; if it announced none, both stay unless one is known as screen sound.
      QSet<QString> tracks;
      for (const QString& track : link->remoteAudioTracks()) {
        if (sources.kindOf(track) == QStringLiteral("screen_audio")) continue;
        if (!sources.microphoneTracks().isEmpty() && !sources.microphoneTracks().contains(track)) continue;
        tracks.insert(track);
      }
      std::vector<Json> reports;
      try {
        QCoro::Task<std::vector<Json>> reading = link->statistics();
        const std::vector<Json> all = co_await std::move(reading);
        for (const Json& report : all) {
          const QString type = stringAt(report, "type");
          const QString track = stringAt(report, "trackIdentifier");
          // A report without a track identifier cannot be matched, so it is let through.
          if (type == QLatin1String("inbound-rtp") && (track.isEmpty() || tracks.contains(track)))
            reports.push_back(report);
          // The local microphone is read through the first peer only.
          if (i == 0 && type == QLatin1String("media-source") && (track.isEmpty() || local.contains(track)))
            reports.push_back(report);
        }
      } catch (...) {
        // A reading that failed leaves this peer out of the pass.
      }
      if (!self) co_return;
      // The flag is cleared on this early exit as well, or no later tick would get past the guard.
      if (closed_ || generation_ != generation) {
        sensingSpeech_ = false;
        co_return;
      }
      const CallMesh::Peer* still = mesh_.peer(peerId);
      // The reading belongs to the old link and must not reach the new link's meter.
      if (!still || still->connection.get() != link) continue;
      const std::shared_ptr<PeerQuality> state = qualityOf(peerId, link);
      const qint64 now = clock_->nowMs();
      // The read stands left of the || so that it always runs; the other way round, one change
      // would stop the meters of all later peers from being fed.
      changed = state->speech.read(reports, QStringLiteral("inbound-rtp"), now) || changed;
      if (i == 0) {
        const Json& gain = field(options_, "microphone_gain");
        // Muted, deafened or a gain of exactly 0 counts as silent; a gain that is missing or not a
        // number does not.
        const bool silent = muted_ || deafened_ || (gain.is_number() && gain.get<double>() == 0.0);
        changed = localSpeech_.read(reports, QStringLiteral("media-source"), now, silent) || changed;
      }
    }
  } catch (...) {
    if (self) self->sensingSpeech_ = false;
    throw;
  }
  sensingSpeech_ = false;
  if (changed) notifyListeners();
}

// Gives an empty object when there is no connected server, no reading, or the session changed
// during the wait. The server's totals share totals_ with the peers under the key "sfu".
QCoro::Task<Json> MeshCallEngine::sfuStats() {
  QPointer<MeshCallEngine> self(this);
  CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
  if (!sfu || !sfu->connected()) co_return Json::object();
  const qint64 generation = generation_;
  QCoro::Task<std::optional<std::vector<Json>>> reading = sfu->statistics();
  const std::optional<std::vector<Json>> reports = co_await std::move(reading);
  if (!self || generation_ != generation || !reports) co_return Json::object();
  co_return totals_.add(QStringLiteral("sfu"), *reports);
}

// A connected media server gives one body for the whole call, with no peer id. Otherwise each
// peer's stored sample is used, without a new measurement.
QCoro::Task<std::vector<Json>> MeshCallEngine::reportBodies() {
  QPointer<MeshCallEngine> self(this);
  std::vector<Json> bodies;
  CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
  if (mode() == QLatin1String("sfu") && sfu && sfu->connected()) {
    Json totals = Json::object();
    try {
      QCoro::Task<Json> reading = sfuStats();
      totals = co_await std::move(reading);
    } catch (...) {
      // The body goes without the byte totals.
    }
    if (!self) co_return bodies;
    // Asked for again because the server may have gone or been replaced during the await.
    sfu = sfu_ ? sfu_() : nullptr;
    QString quality = normalizeVoiceQuality(sfu ? std::optional<QString>(sfu->quality()) : std::nullopt);
    if (quality == QLatin1String("unknown")) quality = QStringLiteral("medium");
    Json body = Json::object();
    body["peer_id"] = nullptr;
    body["path"] = "sfu";
    // Byte counts that could not be read are left out, not sent as zero.
    if (totals.contains("bytes_sent")) body["bytes_sent"] = totals["bytes_sent"];
    if (totals.contains("bytes_received")) body["bytes_received"] = totals["bytes_received"];
    body["local_candidate"] = "unknown";
    body["remote_candidate"] = "unknown";
    body["quality"] = quality.toStdString();
    bodies.push_back(std::move(body));
    co_return bodies;
  }
  for (const QString& peerId : mesh_.peerIds()) {
    const Json sample = lastSample(peerId);
    if (!field(sample, "path").is_null()) bodies.push_back(sample);
  }
  co_return bodies;
}

QString MeshCallEngine::peerQuality(const QString& userId) const {
  const QString rated = stringAt(lastSample(userId), "quality");
  return rated.isEmpty() ? QStringLiteral("unknown") : rated;
}

// Our own id asks for all peers' links, another id for that peer's only. It is all or nothing: a
// missing link or a change during any await gives no reading instead of a partial one.
QCoro::Task<std::optional<ConnectionReading>> MeshCallEngine::connectionReading(QString userId) {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return std::nullopt;
  if (mode() == QLatin1String("sfu")) {
    CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
    if (!sfu) co_return std::nullopt;
    QCoro::Task<std::optional<ConnectionReading>> reading = sfu->connectionReading(std::move(userId));
    std::optional<ConnectionReading> read = co_await std::move(reading);
    co_return read;
  }
  const qint64 generation = generation_;
  QStringList peers;
  if (userId == selfId_) {
    peers = mesh_.peerIds();
  } else if (mesh_.peer(userId)) {
    peers = {userId};
  }
  if (peers.isEmpty()) co_return std::nullopt;
  std::vector<ConnectionStat> stats;
  for (const QString& peerId : peers) {
    const CallMesh::Peer* peer = mesh_.peer(peerId);
    auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
    if (!link) co_return std::nullopt;
    QCoro::Task<std::vector<Json>> reading = link->statistics();
    const std::vector<Json> reports = co_await std::move(reading);
    // currentLink has to hold before going on, since the next step uses the peer and its
    // negotiation with no test of its own.
    if (!self || closed_ || generation_ != generation || mode() == QLatin1String("sfu") ||
        !currentLink(peerId, link))
      co_return std::nullopt;
    const PeerMediaSources& sources = mesh_.peer(peerId)->negotiation->sources();
    QHash<QString, QString> localKinds;
    for (const QString& track : cameraTracks()) localKinds.insert(track, QStringLiteral("video"));
    for (const QString& track : screenTracks()) localKinds.insert(track, QStringLiteral("screen"));
    // Holds pointers into reports, so it is valid only as long as that list stays alive and
    // unchanged.
    QHash<QString, const Json*> byId;
    for (const Json& report : reports) byId.insert(stringAt(report, "id"), &report);
    for (const Json& report : reports) {
      const QString type = stringAt(report, "type");
      // Example: an outbound report has no track identifier but names media source S1. The report
      // with id S1 carries the identifier of our camera track, so the outbound one is marked
      // "camera".
      QString sourceId = stringAt(report, "mediaSourceId");
      if (sourceId.isEmpty()) sourceId = stringAt(report, "trackId");
      const Json* sourceReport = byId.value(sourceId, nullptr);
      QString track = stringAt(report, "trackIdentifier");
      if (track.isEmpty() && sourceReport) track = stringAt(*sourceReport, "trackIdentifier");
      // Outbound reports are looked up among our own tracks, all others among the sources the peer
      // announced.
      const QString kind = type == QLatin1String("outbound-rtp") ? localKinds.value(track)
                                                                 : sources.kindOf(track).value_or(QString());
      // Stays empty for microphone, screen sound and tracks of unknown kind; the report itself is
      // still passed on.
      std::optional<QString> source;
      if (kind == QLatin1String("screen")) source = QStringLiteral("screen");
      if (kind == QLatin1String("video") || kind == QLatin1String("camera")) source = QStringLiteral("camera");
      stats.push_back(ConnectionStat{stringAt(report, "id"), type, report, source, peerId});
    }
  }
  co_return ConnectionReading{std::move(stats), QStringLiteral("unknown"), std::nullopt};
}

// Failures reach the caller: report() lets them through and stops there, removeWithReport()
// swallows them.
QCoro::Task<void> MeshCallEngine::postStats(QString callId, Json body) {
  QCoro::Task<Json> posting =
      requests_(QStringLiteral("POST"), apiPrefix_ + apiPath({callId, QStringLiteral("stats")}), std::move(body));
  co_await std::move(posting);
}

QCoro::Task<void> MeshCallEngine::report() {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return;
  // Taken before the awaits, so that all bodies go to the call they were measured in.
  const QString callId = id();
  QCoro::Task<std::vector<Json>> building = reportBodies();
  const std::vector<Json> bodies = co_await std::move(building);
  for (const Json& body : bodies) {
    if (!self) co_return;
    QCoro::Task<void> posting = postStats(callId, body);
    co_await std::move(posting);
  }
}

// Order matters: a last sample while the link still exists, then the drop, then the request.
QCoro::Task<void> MeshCallEngine::removeWithReport(QString userId) {
  QPointer<MeshCallEngine> self(this);
  const QString callId = id();
  const qint64 generation = generation_;
  try {
    QCoro::Task<void> sampling = samplePeer(userId, false);
    co_await std::move(sampling);
  } catch (...) {
    // The peer goes without a fresh sample.
  }
  // If the session closed or changed meanwhile, the peer is not dropped here, as the id could by
  // now mean a peer of another session.
  if (!self || closed_ || generation_ != generation) co_return;
  // A copy made before the drop, so the request does not depend on state the drop may remove.
  const Json sample = lastSample(userId);
  // Dropped before the request is sent, so a slow service does not keep the peer in the call.
  dropPeer(userId);
  notifyListeners();
  if (field(sample, "path").is_null()) co_return;
  try {
    QCoro::Task<void> posting = postStats(callId, sample);
    co_await std::move(posting);
  } catch (...) {
    // A leaving peer's statistics are not worth a failure.
  }
}

// One peer's senders tuned again from its last quality reading, when what
// it watches or asks for changes between readings.
void MeshCallEngine::retune(const QString& userId) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
  if (!link || closed_) return;
  // For a link not sampled yet this creates the state, and the senders are tuned from the
  // adaptation's starting level.
  const std::shared_ptr<PeerQuality> state = qualityOf(userId, link);
  tuneSenders(userId, link, state->adaptation, std::nullopt);
}

}  // namespace kivora
