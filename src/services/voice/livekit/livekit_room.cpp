/*
 * Runs a media room over two peer connections, a publisher for our tracks and a subscriber for
 * everyone else's, with LiveKitSignal carrying the protocol messages. connect() joins, creates
 * both peers and waits for the subscriber, while onMessage() routes what the server sends to
 * negotiation, candidates, participants and publications. A request that needs a reply leaves a
 * RoomWaiter behind, settled by the reply, a time limit or teardown(). The negotiating coroutines
 * note generation_ and a QPointer to the room before they suspend and compare them afterwards,
 * since the session or the room may have ended meanwhile.
 */
#include "services/voice/livekit/livekit_room.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>
#include <coroutine>
#include <stdexcept>

#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/media_module.h"
#include "services/voice/livekit/webrtc_stats.h"

namespace kivora {

// Something the room waits for: the server's reply to a request, the
// subscriber's connection. Settled once, by the reply, a failure or the
// time limit.
struct RoomWaiter {
  bool done = false;
  // Empty after a success; otherwise the text that awaitWaiter() throws.
  std::optional<std::string> failure;
  // `track` and `sdp` have to be filled in before settle(), which resumes the waiting coroutine at
  // once.
  livekit::TrackInfo track;
  QString sdp;
  // Room for one coroutine: a second one awaiting the same waiter would replace the first.
  std::coroutine_handle<> waiter;
  // The first call decides and later ones do nothing, so a time-out that comes after the reply
  // cannot turn it into a failure.
  void settle(std::optional<std::string> why = std::nullopt) {
    if (done) return;
    done = true;
    failure = std::move(why);
    // The handle is taken out before resuming, and nothing is touched afterwards, because the
    // resumed code may release this waiter.
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

namespace {

// Trivially destructible: GCC 12 may destroy a co_await temporary twice.
struct WaiterAwaiter {
  RoomWaiter* w;
  bool await_ready() const noexcept { return w->done; }
  void await_suspend(std::coroutine_handle<> h) { w->waiter = h; }
  void await_resume() const noexcept {}
};

// Waits for `waiter` at most `ms`; a time-out fails it with `why`.
QCoro::Task<void> awaitWaiter(Clock* clock, std::shared_ptr<RoomWaiter> waiter, qint64 ms, std::string why) {
  // The timer holds the waiter weakly; the coroutine's own shared_ptr keeps it alive during the
  // wait.
  const std::weak_ptr<RoomWaiter> weak = waiter;
  const TimerId limit = clock->singleShot(ms, [weak, why] {
    if (auto w = weak.lock()) w->settle(why);
  });
  co_await WaiterAwaiter{waiter.get()};
  // Reached however the wait ended, so the clock has to outlive it.
  clock->cancel(limit);
  if (const std::optional<std::string>& failure = waiter->failure) throw std::runtime_error(*failure);
}

TrackSource sourceOf(livekit::TrackSource source) {
  switch (source) {
    case livekit::CAMERA:
      return TrackSource::Camera;
    case livekit::MICROPHONE:
      return TrackSource::Microphone;
    case livekit::SCREEN_SHARE:
      return TrackSource::ScreenShare;
    case livekit::SCREEN_SHARE_AUDIO:
      return TrackSource::ScreenShareAudio;
    default:
      return TrackSource::Unknown;
  }
}

QString qualityName(livekit::ConnectionQuality quality) {
  switch (quality) {
    case livekit::EXCELLENT:
      return QStringLiteral("excellent");
    case livekit::GOOD:
      return QStringLiteral("good");
    case livekit::POOR:
      return QStringLiteral("poor");
    case livekit::LOST:
      return QStringLiteral("lost");
    default:
      return QStringLiteral("unknown");
  }
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Sources that sourceOf() maps to Unknown are left out of the list.
RoomPermissions permissionsOf(const livekit::ParticipantPermission& p) {
  RoomPermissions out;
  out.canPublish = p.can_publish();
  for (int source : p.can_publish_sources()) {
    const TrackSource mapped = sourceOf(static_cast<livekit::TrackSource>(source));
    if (mapped != TrackSource::Unknown) out.sources.push_back(mapped);
  }
  return out;
}

}  // namespace

LiveKitRoom::LiveKitRoom(LiveKitRoomSetup setup, RoomOptions options, QObject* parent)
    : MediaRoom(parent), setup_(std::move(setup)), options_(std::move(options)) {
  // The waits below use the clock without testing it for null.
  if (!setup_.clock) setup_.clock = &Clock::system();
}

// Wakes the coroutines still waiting for a reply with "Room closed" instead of leaving them to
// their time limits.
LiveKitRoom::~LiveKitRoom() {
  for (auto& [cid, waiter] : pendingPublishes_) waiter->settle("Room closed");
  if (pendingAnswer_) pendingAnswer_->settle("Room closed");
  if (subscriberUp_) subscriberUp_->settle("Room closed");
}

// The vector is a copy, but the participants are shared with the room: later server updates show
// through these references.
std::vector<ParticipantRef> LiveKitRoom::remoteParticipants() const {
  std::vector<ParticipantRef> out;
  out.reserve(remotes_.size());
  for (const auto& [sid, participant] : remotes_) out.push_back(participant);
  return out;
}

// Reads loopbackServer_ and stunServers_, so connect() has to fill in both before it calls this. A
// peerFactory from the setup takes precedence over the system's media engines.
std::unique_ptr<PeerConnection> LiveKitRoom::newPeer() {
  WebrtcPeerOptions peer;
  peer.loopbackCandidates = setup_.loopbackCandidates || loopbackServer_;
  peer.playToDevice = setup_.playToDevice;
  peer.audioOutput = options_.audioOutput;
  peer.stunServers = stunServers_;
  if (setup_.peerFactory) return setup_.peerFactory(std::move(peer));
  MediaEngines* engines = systemMediaEngines();
  if (!engines) throw std::runtime_error("Media engines are unavailable");
  return engines->createPeerConnection(std::move(peer));
}

QCoro::Task<void> LiveKitRoom::prepareConnection(QString url) {
  // A TCP (and TLS) connection to the room's host warms name look-up,
  // routes and TLS session state ahead of the join.
  QUrl parsed(url.trimmed());
  const QString scheme = parsed.scheme().toLower();
  const bool tls = scheme == QLatin1String("wss") || scheme == QLatin1String("https");
  // An unencrypted address is accepted for a loopback host only.
  if (parsed.host().isEmpty() || (!tls && !isLoopbackHost(parsed.host()))) {
    throw std::invalid_argument("Invalid media server address");
  }
  // Without a port in the address, 443 is used with TLS and 80 otherwise.
  const quint16 port = static_cast<quint16>(parsed.port(tls ? 443 : 80));
  // The socket is a child of the room and is deleted with it, possibly during the wait; the
  // QPointer then reads null.
  QPointer<QTcpSocket> socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
  auto waiter = std::make_shared<RoomWaiter>();
  const std::weak_ptr<RoomWaiter> weak = waiter;
  auto reached = [weak] {
    if (auto w = weak.lock()) w->settle();
  };
  // With TLS the goal is reached after the handshake, not when the TCP connection stands.
  if (tls)
    QObject::connect(static_cast<QSslSocket*>(socket.data()), &QSslSocket::encrypted, socket, reached);
  else
    QObject::connect(socket.data(), &QTcpSocket::connected, socket, reached);
  QObject::connect(socket.data(), &QAbstractSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError) {
    if (auto w = weak.lock()) w->settle("Media server unreachable");
  });
  if (tls)
    static_cast<QSslSocket*>(socket.data())->connectToHostEncrypted(parsed.host(), port);
  else
    socket->connectToHost(parsed.host(), port);
  // The failure is kept until the socket has been dropped, so success and failure share the same
  // clean-up.
  std::exception_ptr failure;
  try {
    auto waited = awaitWaiter(setup_.clock, waiter, 5'000, "Media server unreachable");
    co_await std::move(waited);
  } catch (...) {
    failure = std::current_exception();
  }
  if (socket) {
    socket->abort();
    socket->deleteLater();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LiveKitRoom::connect(QString url, QString token, RoomConnectOptions options) {
  if (disposed_) throw std::logic_error("Room disposed");
  teardown();
  // Compared after each wait below: another value means that this session has been ended or
  // replaced and that the members belong to someone else.
  const qint64 generation = ++generation_;
  QPointer<LiveKitRoom> self(this);
  // webrtcbin takes one STUN server as "stun://host:port"; TURN needs the
  // credentials inside its address and is not offered.
  // A media server on a loopback host is the test one (./run keeps it and
  // the client in a network of loopback only): only 127.0.0.1 reaches it.
  loopbackServer_ = isLoopbackHost(QUrl(url.trimmed()).host());
  stunServers_.clear();
  for (const IceServer& server : options.iceServers) {
    for (const QString& address : server.urls) {
      if (address.startsWith(QLatin1String("stun:")))
        stunServers_.push_back(QStringLiteral("stun://") + address.mid(5));
    }
  }
  setConnection(RoomConnection::Connecting);
  // Kept beyond the join: onClosed() rejoins only while url_ is set, and disconnect() clears it to
  // prevent that.
  url_ = url;
  token_ = token;
  connectOptions_ = options;
  signal_ = std::make_unique<LiveKitSignal>(*setup_.clock);
  LiveKitSignal* link = signal_.get();
  // Hooked up before link->connect(), so that a message or a closing that comes early still
  // reaches the room.
  QObject::connect(link, &LiveKitSignal::message, this, &LiveKitRoom::onMessage);
  QObject::connect(link, &LiveKitSignal::closed, this, &LiveKitRoom::onClosed);
  SignalConnectOptions signalOptions;
  signalOptions.autoSubscribe = options.autoSubscribe;
  signalOptions.adaptiveStream = options_.adaptiveStream;
  signalOptions.protocol = options.protocol;
  signalOptions.timeoutMs = options.timeoutMs;
  // The join and the wait for media share one time limit, measured from here.
  const qint64 startedMs = setup_.clock->monotonicMs();
  livekit::JoinResponse join;
  try {
    auto joining = link->connect(url, token, signalOptions);
    join = co_await std::move(joining);
  } catch (...) {
    // Cleans up only its own session; with another generation the members already belong to a
    // newer attempt.
    if (self && generation_ == generation) {
      teardown();
      setConnection(RoomConnection::Disconnected);
    }
    throw;
  }
  if (!self || generation_ != generation) throw std::runtime_error("Room connect cancelled");

  try {
    publisher_ = newPeer();
    subscriber_ = newPeer();
  } catch (...) {
    teardown();
    setConnection(RoomConnection::Disconnected);
    throw;
  }
  PeerConnectionEvents publisherEvents;
  // The callbacks hold a bare `this`: the room owns both peers and resets them in teardown().
  publisherEvents.iceCandidate = [this](int mline, QString mid, QString candidate) {
    sendTrickle(livekit::PUBLISHER, mline, mid, candidate);
  };
  publisherEvents.failed = [](QString) { qDebug().noquote() << "Kivora: media publisher pipeline failed"; };
  // The peer reports the index it gave out when the track was added; LocalTrack keeps it, which
  // leads back to the publication.
  publisherEvents.captureFailed = [this](int track, QString) {
    for (const LocalTrack& local : localTracks_)
      if (local.index == track && local.publication) emit captureEnded(local.publication);
  };
  publisher_->setEvents(std::move(publisherEvents));
  // Created before the subscriber's events are installed, so a `ready` that comes early has
  // something to settle.
  subscriberUp_ = std::make_shared<RoomWaiter>();
  PeerConnectionEvents subscriberEvents;
  subscriberEvents.iceCandidate = [this](int mline, QString mid, QString candidate) {
    sendTrickle(livekit::SUBSCRIBER, mline, mid, candidate);
  };
  subscriberEvents.trackReceived = [this](QString mid, bool video) { bindReceived(mid, video); };
  subscriberEvents.ready = [this] {
    if (subscriberUp_) subscriberUp_->settle();
  };
  // A failed ICE state ends the wait in connect() at once rather than at the time limit. Once the
  // wait is over, settling again has no effect.
  subscriberEvents.iceStateChanged = [this](QString state) {
    if (state == QLatin1String("failed") && subscriberUp_) subscriberUp_->settle("Media connection failed");
  };
  // Bytes that do not parse and packets of other kinds are dropped. The sender comes from the
  // packet itself, and from the user part when the packet names none.
  subscriberEvents.dataReceived = [this](QString, QByteArray bytes) {
    livekit::DataPacket packet;
    if (!packet.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return;
    if (packet.value_case() != livekit::DataPacket::kUser) return;
    const livekit::UserPacket& user = packet.user();
    QString sender = q(packet.participant_identity());
    if (sender.isEmpty()) sender = q(user.participant_identity());
    emit dataReceived(QByteArray::fromStdString(user.payload()), q(user.topic()), sender);
  };
  subscriberEvents.failed = [](QString) { qDebug().noquote() << "Kivora: media subscriber pipeline failed"; };
  subscriber_->setEvents(std::move(subscriberEvents));

  // Has to exist before applyLocal(), which does nothing without it.
  local_ = std::make_shared<RoomParticipant>();
  applyLocal(join.participant());
  for (const livekit::ParticipantInfo& other : join.other_participants()) applyParticipant(other);
  announce();

  // The room counts as joined once media can flow: the subscriber's
  // connection (the server offers it at once) is up, within what is left of
  // the time limit.
  const qint64 left = std::max<qint64>(1, options.timeoutMs - (setup_.clock->monotonicMs() - startedMs));
  // A reference of its own, because teardown() empties the member while this wait is still going
  // on.
  std::shared_ptr<RoomWaiter> up = subscriberUp_;
  try {
    auto waited = awaitWaiter(setup_.clock, up, left, "Media server connection timed out");
    co_await std::move(waited);
  } catch (...) {
    if (self && generation_ == generation) {
      teardown();
      setConnection(RoomConnection::Disconnected);
    }
    throw;
  }
  if (!self || generation_ != generation) throw std::runtime_error("Room connect cancelled");
  setConnection(RoomConnection::Connected);
}

// Takes the session apart but leaves connection_, generation_, url_ and token_ to the callers,
// which treat them differently. Waiters are settled first, then the link is left, and the peers go
// last.
void LiveKitRoom::teardown() {
  for (auto& [cid, waiter] : pendingPublishes_) waiter->settle("Room closed");
  pendingPublishes_.clear();
  // Emptied before settling, so that the coroutine resumed here no longer finds the old waiter in
  // the member.
  if (pendingAnswer_) std::exchange(pendingAnswer_, nullptr)->settle("Room closed");
  if (subscriberUp_) std::exchange(subscriberUp_, nullptr)->settle("Room closed");
  if (signal_) {
    // Cuts the link's signals to the room first; otherwise leaving or closing could lead back into
    // onClosed().
    signal_->disconnect(this);
    if (signal_->isOpen())
      signal_->leave();
    else
      signal_->close();
    // Deleted later, because teardown() can run inside one of the link's own signals, as it does
    // from onClosed().
    signal_.release()->deleteLater();
  }
  publisher_.reset();
  subscriber_.reset();
  localTracks_.clear();
  remotes_.clear();
  local_.reset();
  localSid_.clear();
  heldCandidates_.clear();
  midTracks_.clear();
  receivedMids_.clear();
  // The keys are bare MediaTrack pointers, so entries must not outlive the session: a new track
  // could get an old address.
  trackMids_.clear();
  subscriberSdp_.clear();
  publisherSdp_.clear();
  // Reset here because a negotiation of an older generation leaves these flags alone when it ends.
  publisherBusy_ = publisherAgain_ = false;
  subscriberDescribed_ = publisherDescribed_ = false;
}

// Announces real changes only, so calling it again with the same state is silent.
void LiveKitRoom::setConnection(RoomConnection state) {
  if (connection_ == state) return;
  connection_ = state;
  announce();
}

QCoro::Task<void> LiveKitRoom::disconnect() {
  // Raised before teardown(), which wakes waiting coroutines: they then see at once that their
  // session is over.
  ++generation_;
  url_.clear();
  token_.clear();
  teardown();
  setConnection(RoomConnection::Disconnected);
  announce();
  co_return;
}

QCoro::Task<void> LiveKitRoom::dispose() {
  ++generation_;
  url_.clear();
  token_.clear();
  teardown();
  // From here on connect() throws. The state below is set directly, not through setConnection(),
  // so no announcement goes out during disposal.
  disposed_ = true;
  connection_ = RoomConnection::Disconnected;
  co_return;
}

void LiveKitRoom::onClosed(const QString& reason) {
  // A leave from the server ends the room. A lost link is joined anew (a
  // resume would need an ICE restart, which webrtcbin cannot do).
  if (reason != QLatin1String("left") && connection_ == RoomConnection::Connected && !url_.isEmpty()) {
    detach(rejoinOf(QPointer<LiveKitRoom>(this)), "media room rejoin");
    return;
  }
  ++generation_;
  teardown();
  setConnection(RoomConnection::Disconnected);
}

// Wraps one of our ICE candidates as compact JSON in a trickle request. The target tells the
// server which of the two connections it belongs to, and the mid is added only when it is known.
void LiveKitRoom::sendTrickle(livekit::SignalTarget target, int mline, const QString& mid, const QString& candidate) {
  if (!signal_) return;
  QJsonObject init{{QStringLiteral("candidate"), candidate}, {QStringLiteral("sdpMLineIndex"), mline}};
  if (!mid.isEmpty()) init.insert(QStringLiteral("sdpMid"), mid);
  livekit::SignalRequest request;
  livekit::TrickleRequest* trickle = request.mutable_trickle();
  trickle->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
  trickle->set_target(target);
  signal_->send(request);
}

void LiveKitRoom::addRemoteCandidate(const livekit::TrickleRequest& trickle) {
  const bool toSubscriber = trickle.target() == livekit::SUBSCRIBER;
  PeerConnection* peer = toSubscriber ? subscriber_.get() : publisher_.get();
  if (!peer) return;
  // Candidates may arrive before the description they belong to. They are held whole, target
  // included, until answerSubscriber() or publisherRound() has applied the first description for
  // that side and passes them through here again.
  if (!(toSubscriber ? subscriberDescribed_ : publisherDescribed_)) {
    heldCandidates_.push_back(trickle);
    return;
  }
  const QJsonObject init = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
  QString candidate = init.value(QStringLiteral("candidate")).toString();
  if (candidate.isEmpty()) return;
  // A missing index reads as -1, which keeps it apart from a real index 0.
  int mline = init.value(QStringLiteral("sdpMLineIndex")).toInt(-1);
  if (mline < 0) {
    // Bundled: every m-line shares the transport, the first one will do.
    mline = 0;
  }
  peer->addIceCandidate(mline, candidate);
}

void LiveKitRoom::onMessage(const livekit::SignalResponse& response) {
  switch (response.message_case()) {
    case livekit::SignalResponse::kOffer: {
      // Copied out of the response, because the detached answer goes on after this handler has
      // returned.
      std::map<std::string, std::string> mids(response.offer().mid_to_track_id().begin(),
                                              response.offer().mid_to_track_id().end());
      detach(answerOf(QPointer<LiveKitRoom>(this), q(response.offer().sdp()), std::move(mids)),
             "media subscriber negotiation");
      return;
    }
    case livekit::SignalResponse::kAnswer:
      // The text is stored and the member emptied before settling: the resumed publisherRound()
      // may lead to another round, which puts its own waiter there. An answer nobody waits for is
      // ignored.
      if (pendingAnswer_) {
        pendingAnswer_->sdp = q(response.answer().sdp());
        std::exchange(pendingAnswer_, nullptr)->settle();
      }
      return;
    case livekit::SignalResponse::kTrickle:
      addRemoteCandidate(response.trickle());
      return;
    case livekit::SignalResponse::kUpdate:
      for (const livekit::ParticipantInfo& info : response.update().participants()) {
        // Our own entry is recognised by sid or by identity, so that a changed sid does not list
        // us among the remote participants.
        if (q(info.sid()) == localSid_ || (local_ && q(info.identity()) == local_->identity)) {
          applyLocal(info);
        } else if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
          removeParticipant(q(info.sid()));
        } else {
          applyParticipant(info);
        }
      }
      announce();
      return;
    case livekit::SignalResponse::kTrackPublished: {
      const QString cid = q(response.track_published().cid());
      if (auto it = pendingPublishes_.find(cid); it != pendingPublishes_.end()) {
        it->second->track = response.track_published().track();
        // Copied and erased from the map before settling, since the resumed coroutine may go on to
        // publish and change the map.
        auto waiter = it->second;
        pendingPublishes_.erase(it);
        waiter->settle();
      }
      return;
    }
    case livekit::SignalResponse::kRequestResponse: {
      // A refused add-track: the one request still waiting for its answer
      // fails (the server names no cid in its refusal).
      if (response.request_response().reason() != livekit::RequestResponse::OK && !pendingPublishes_.empty()) {
        auto waiter = pendingPublishes_.begin()->second;
        pendingPublishes_.erase(pendingPublishes_.begin());
        waiter->settle("Media server refused the track");
      }
      return;
    }
    case livekit::SignalResponse::kTrackUnpublished: {
      const QString sid = q(response.track_unpublished().track_sid());
      for (const LocalTrack& track : localTracks_) {
        if (track.publication->sid != sid) continue;
        dropLocalTrack(track.index);
        // Needed: dropLocalTrack() has just erased an element of the vector this loop walks.
        break;
      }
      announce();
      return;
    }
    case livekit::SignalResponse::kMute: {
      // The server muted one of ours.
      const QString sid = q(response.mute().sid());
      for (LocalTrack& track : localTracks_) {
        if (track.publication->sid != sid) continue;
        // Follows the server without a sendMute() in return, as the server already knows.
        track.publication->muted = response.mute().muted();
        if (publisher_) publisher_->setTrackMuted(track.index, response.mute().muted());
      }
      announce();
      return;
    }
    case livekit::SignalResponse::kSpeakersChanged: {
      for (const livekit::SpeakerInfo& speaker : response.speakers_changed().speakers()) {
        const QString sid = q(speaker.sid());
        // The sid may be ours or a remote one; speakers that match neither are skipped.
        ParticipantRef who;
        if (sid == localSid_) who = local_;
        for (const auto& [rsid, participant] : remotes_) {
          if (rsid == sid) who = participant;
        }
        if (!who) continue;
        who->speaking = speaker.active();
        // Whoever stops speaking gets level 0, whatever level the message carries.
        who->audioLevel = speaker.active() ? static_cast<double>(speaker.level()) : 0.0;
      }
      announce();
      return;
    }
    case livekit::SignalResponse::kConnectionQuality: {
      for (const livekit::ConnectionQualityInfo& info : response.connection_quality().updates()) {
        const QString sid = q(info.participant_sid());
        if (sid == localSid_ && local_) local_->quality = qualityName(info.quality());
        for (const auto& [rsid, participant] : remotes_) {
          if (rsid == sid) participant->quality = qualityName(info.quality());
        }
      }
      announce();
      return;
    }
    case livekit::SignalResponse::kSubscribedQualityUpdate:
      onSubscribedQualities(response.subscribed_quality_update());
      return;
    case livekit::SignalResponse::kSubscriptionPermissionUpdate: {
      const auto& update = response.subscription_permission_update();
      for (const auto& [rsid, participant] : remotes_) {
        if (rsid != q(update.participant_sid())) continue;
        for (const PublicationRef& publication : participant->publications) {
          if (publication->sid == q(update.track_sid())) publication->subscriptionAllowed = update.allowed();
        }
      }
      announce();
      return;
    }
    default:
      return;
  }
}

// Takes over sid, identity, name and permissions only. Our publications are kept by
// publishMicrophone() and dropLocalTrack(), so the tracks listed in `info` are not read. Without a
// permission part the earlier permissions stay.
void LiveKitRoom::applyLocal(const livekit::ParticipantInfo& info) {
  if (!local_) return;
  localSid_ = q(info.sid());
  local_->identity = q(info.identity());
  local_->name = q(info.name());
  if (info.has_permission()) local_->permissions = permissionsOf(info.permission());
}

// Adds a participant or updates the existing object in place, so that references handed out
// earlier stay current.
void LiveKitRoom::applyParticipant(const livekit::ParticipantInfo& info) {
  const QString sid = q(info.sid());
  ParticipantRef participant;
  for (const auto& [rsid, p] : remotes_) {
    if (rsid == sid) participant = p;
  }
  if (!participant) {
    participant = std::make_shared<RoomParticipant>();
    remotes_.emplace_back(sid, participant);
  }
  participant->identity = q(info.identity());
  participant->name = q(info.name());
  if (info.has_permission()) participant->permissions = permissionsOf(info.permission());
  // Rebuilt in the server's order. A publication with a known sid keeps its object, and with it
  // the subscribed flag and bound track; one that `info` no longer lists drops out.
  std::vector<PublicationRef> publications;
  for (const livekit::TrackInfo& track : info.tracks()) {
    PublicationRef publication;
    for (const PublicationRef& old : participant->publications) {
      if (old->sid == q(track.sid())) publication = old;
    }
    if (!publication) {
      publication = std::make_shared<RoomPublication>();
      publication->sid = q(track.sid());
    }
    publication->name = q(track.name());
    publication->video = track.type() == livekit::VIDEO;
    publication->source = sourceOf(track.source());
    publication->muted = track.muted();
    publication->signalledStream = q(track.stream());
    publications.push_back(publication);
  }
  participant->publications = std::move(publications);
  // The media of a track can arrive before its publication is known, so binding is tried again
  // here.
  bindKnownMids();
}

// Others that still hold the participant keep a valid object; the room just stops updating it.
void LiveKitRoom::removeParticipant(const QString& sid) {
  std::erase_if(remotes_, [&](const auto& entry) { return entry.first == sid; });
}

void LiveKitRoom::bindReceived(const QString& mid, bool) {
  receivedMids_.insert(mid, true);
  bindKnownMids();
  announce();
}

// Gives each subscribed publication the track of the mid its media arrives
// on, once both the server's offer and the media have told it.
void LiveKitRoom::bindKnownMids() {
  // Stream and track ids come from the latest offer that the subscriber accepted.
  const auto msids = msidByMid(subscriberSdp_);
  for (auto it = midTracks_.constBegin(); it != midTracks_.constEnd(); ++it) {
    const QString& mid = it.key();
    const QString& sid = it.value();
    if (!receivedMids_.value(mid)) continue;
    for (const auto& [psid, participant] : remotes_) {
      for (const PublicationRef& publication : participant->publications) {
        if (publication->sid != sid || !publication->subscribed) continue;
        // Already bound to this mid, so the track object stays. A publication that moved to
        // another mid gets a new one below.
        if (publication->track && trackMids_.value(publication->track.get()) == mid) continue;
        auto track = std::make_shared<MediaTrack>();
        // Falls back to the publication's sid when the offer names no track id for this section.
        track->id = msids.value(mid).second.isEmpty() ? sid : msids.value(mid).second;
        track->streamId = msids.value(mid).first;
        track->video = publication->video;
        // The way back from track to mid, which midOf() uses for volume and statistics.
        trackMids_.insert(track.get(), mid);
        publication->track = track;
      }
    }
  }
}

// Empty for a null track and for one that was not bound by bindKnownMids(), such as our own.
QString LiveKitRoom::midOf(const TrackRef& track) const { return track ? trackMids_.value(track.get()) : QString(); }

QCoro::Task<void> LiveKitRoom::answerOf(QPointer<LiveKitRoom> room, QString sdp,
                                        std::map<std::string, std::string> midToTrack) {
  // The room is reached through a QPointer, so detached work ends here when it is already gone.
  if (!room) co_return;
  auto step = room->answerSubscriber(std::move(sdp), std::move(midToTrack));
  co_await std::move(step);
}

// Applies the server's offer, notes which track each mid carries, releases held candidates, then
// creates, applies and sends our answer. After each wait it stops quietly if the room or the
// session has changed, because `peer` may then be gone.
QCoro::Task<void> LiveKitRoom::answerSubscriber(QString sdp, std::map<std::string, std::string> midToTrack) {
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  PeerConnection* peer = subscriber_.get();
  if (!peer) co_return;
  auto remote = peer->setRemoteDescription(QStringLiteral("offer"), sdp);
  co_await std::move(remote);
  if (!self || generation_ != generation) co_return;
  // Stored once the peer has accepted the offer; bindKnownMids() and trackStatistics() read ids
  // from it.
  subscriberSdp_ = sdp;
  for (const auto& [mid, track] : midToTrack) midTracks_.insert(q(mid), q(track));
  // A track unsubscribed and subscribed again comes on a new section; the
  // old one no longer sends and must not keep its publication.
  for (const QString& mid : idleMids(sdp)) midTracks_.remove(mid);
  if (!subscriberDescribed_) {
    subscriberDescribed_ = true;
    // Swapped out before the loop, because candidates for the publisher are put back into the same
    // member.
    auto held = std::exchange(heldCandidates_, {});
    for (const livekit::TrickleRequest& trickle : held) {
      if (trickle.target() == livekit::SUBSCRIBER)
        addRemoteCandidate(trickle);
      else
        heldCandidates_.push_back(trickle);
    }
  }
  auto answering = peer->createAnswer();
  const QString answer = co_await std::move(answering);
  if (!self || generation_ != generation) co_return;
  auto local = peer->setLocalDescription(QStringLiteral("answer"), answer);
  co_await std::move(local);
  if (!self || generation_ != generation || !signal_) co_return;
  livekit::SignalRequest request;
  request.mutable_answer()->set_type("answer");
  request.mutable_answer()->set_sdp(s(answer));
  signal_->send(request);
  // Media may have been reported before the mids were known; this catches up with it.
  bindKnownMids();
  announce();
}

QCoro::Task<void> LiveKitRoom::negotiatePublisher() {
  // One round at a time. A call during a round only leaves a note and returns without waiting;
  // three such calls lead to a single further round, whose offer covers all their changes.
  if (publisherBusy_) {
    publisherAgain_ = true;
    co_return;
  }
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  publisherBusy_ = true;
  std::exception_ptr failure;
  try {
    do {
      // Cleared before the round, so that a request made while it runs is not lost.
      publisherAgain_ = false;
      auto round = publisherRound(generation);
      co_await std::move(round);
      if (!self || generation_ != generation) co_return;
    } while (publisherAgain_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // After a change of session the flag belongs to the new one, for which teardown() has already
  // reset it.
  if (generation_ == generation) publisherBusy_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Negotiates for a track just added. If that fails, the track is taken out again, a further
// negotiation is started without waiting for it, and the first failure goes to the caller.
QCoro::Task<void> LiveKitRoom::negotiateNewTrack(int index, qint64 generation) {
  QPointer<LiveKitRoom> self(this);
  std::exception_ptr failure;
  try {
    auto negotiation = negotiatePublisher();
    co_await std::move(negotiation);
  } catch (...) {
    failure = std::current_exception();
  }
  // Tested before the failure: when the session has ended, the index no longer refers to a track
  // of ours.
  if (!self || generation_ != generation) throw std::runtime_error("Room closed");
  if (failure) {
    dropLocalTrack(index);
    announce();
    detach(negotiatePublisher(), "media publisher negotiation");
    std::rethrow_exception(failure);
  }
}

// One offer of ours and the server's answer to it.
QCoro::Task<void> LiveKitRoom::publisherRound(qint64 generation) {
  QPointer<LiveKitRoom> self(this);
  PeerConnection* peer = publisher_.get();
  if (!peer || !signal_) co_return;
  auto offering = peer->createOffer();
  const QString offer = co_await std::move(offering);
  if (!self || generation_ != generation) co_return;
  auto local = peer->setLocalDescription(QStringLiteral("offer"), offer);
  co_await std::move(local);
  if (!self || generation_ != generation || !signal_) co_return;
  // Kept for trackStatistics(), which looks up a local track's ssrc in it.
  publisherSdp_ = offer;
  livekit::SignalRequest request;
  livekit::SessionDescription* description = request.mutable_offer();
  description->set_type("offer");
  description->set_sdp(s(offer));
  description->set_id(++offerId_);
  // Tells the server which cid each section carries. This comes after setLocalDescription(), and
  // tracks for which the peer has no mid yet are left out.
  for (const LocalTrack& track : localTracks_) {
    const QString mid = peer->trackMid(track.index);
    if (!mid.isEmpty()) (*description->mutable_mid_to_track_id())[s(mid)] = s(track.cid);
  }
  auto answer = std::make_shared<RoomWaiter>();
  // In place before the offer is sent, so that even an immediate answer finds its waiter.
  pendingAnswer_ = answer;
  signal_->send(request);
  auto waited = awaitWaiter(setup_.clock, answer, 10'000, "Media server gave no answer");
  co_await std::move(waited);
  // The address is compared as well, so that `peer` is used only while it is still the room's
  // publisher.
  if (!self || generation_ != generation || publisher_.get() != peer) co_return;
  auto remote = peer->setRemoteDescription(QStringLiteral("answer"), answer->sdp);
  co_await std::move(remote);
  if (!self || generation_ != generation) co_return;
  applyAnswerLayers(answer->sdp);
  // As on the subscriber side, the first description releases the candidates held for this peer
  // and puts the others back.
  if (!publisherDescribed_) {
    publisherDescribed_ = true;
    auto held = std::exchange(heldCandidates_, {});
    for (const livekit::TrickleRequest& trickle : held) {
      if (trickle.target() == livekit::PUBLISHER)
        addRemoteCandidate(trickle);
      else
        heldCandidates_.push_back(trickle);
    }
  }
}

// The result points into localTracks_ and is void as soon as a track is added or dropped, so look
// it up again after a wait.
LiveKitRoom::LocalTrack* LiveKitRoom::localTrackOf(const MediaTrack* track) {
  for (LocalTrack& local : localTracks_) {
    if (local.publication->track.get() == track) return &local;
  }
  return nullptr;
}

LiveKitRoom::LocalTrack* LiveKitRoom::microphoneTrack() {
  for (LocalTrack& local : localTracks_) {
    if (local.publication->source == TrackSource::Microphone) return &local;
  }
  return nullptr;
}

// Tells the server only; silencing what is sent is a separate call, setTrackMuted() on the
// publisher.
void LiveKitRoom::sendMute(const QString& sid, bool muted) {
  if (!signal_) return;
  livekit::SignalRequest request;
  request.mutable_mute()->set_sid(s(sid));
  request.mutable_mute()->set_muted(muted);
  signal_->send(request);
}

// Announces a track and waits up to 10 seconds for the server to confirm it. The reply is matched
// by the cid, under which onMessage() finds the waiter.
QCoro::Task<livekit::TrackInfo> LiveKitRoom::requestTrack(livekit::AddTrackRequest add) {
  if (!signal_) throw std::runtime_error("Room is not connected");
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  // Read before `add` is moved into the request.
  const QString cid = q(add.cid());
  livekit::SignalRequest request;
  *request.mutable_add_track() = std::move(add);
  auto published = std::make_shared<RoomWaiter>();
  // Registered before sending, so that a quick reply is not missed.
  pendingPublishes_[cid] = published;
  signal_->send(request);
  auto waited = awaitWaiter(setup_.clock, published, 10'000, "Media server did not publish the track");
  co_await std::move(waited);
  if (!self || generation_ != generation || !publisher_) throw std::runtime_error("Room closed");
  livekit::TrackInfo info = published->track;
  co_return info;
}

// Asks the server for the track first, then starts the capture, lists the publication and
// negotiates. A refusal or time-out therefore comes before a capture is opened.
QCoro::Task<PublicationRef> LiveKitRoom::publishMicrophone(MicrophoneCaptureOptions capture, bool muted) {
  if (!publisher_ || !signal_ || !local_) throw std::runtime_error("Room is not connected");
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  // Our own id for the track: it links this request, the server's reply and the mid map of the
  // next offer.
  const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  livekit::AddTrackRequest add;
  add.set_cid(s(cid));
  add.set_name("microphone");
  add.set_type(livekit::AUDIO);
  add.set_source(livekit::MICROPHONE);
  add.set_muted(muted);
  // The protocol states this the other way round: dtx on means "disable" off.
  add.set_disable_dtx(!options_.audio.dtx);
  // Our encoder sends no redundant audio.
  add.set_disable_red(true);
  add.set_stream(s(options_.audio.streamName + streamSuffix(TrackSource::Microphone)));
  auto requesting = requestTrack(std::move(add));
  const livekit::TrackInfo info = co_await std::move(requesting);
  if (!self || generation_ != generation || !publisher_) throw std::runtime_error("Room closed");

  const AudioCaptureSettings settings = audioCaptureSettings(capture);
  AudioSourceSpec spec;
  spec.toneHz = setup_.microphoneToneHz;
  spec.opusBitrate = options_.audio.maxBitrate;
  spec.dtx = options_.audio.dtx;
  spec.device = settings.deviceId;
  spec.echoCancel = settings.echoCancel;
  spec.noiseSuppression = settings.noiseSuppression;
  spec.noiseSuppressionLevel = settings.noiseSuppressionLevel;
  spec.gainControl = settings.gainControl;
  spec.highPassFilter = settings.highPassFilter;
  spec.volume = settings.volume;
  spec.audioLevel = true;
  LocalTrack local;
  local.cid = cid;
  local.device = capture.deviceId;
  local.index = publisher_->addAudioTrack(spec);
  // Applied before the negotiation, so a microphone published as muted starts out muted.
  if (muted) publisher_->setTrackMuted(local.index, true);
  // The label has to match the one that publishData() sends on.
  if (localTracks_.empty()) publisher_->createDataChannel(QStringLiteral("_reliable"), DataChannelSpec{});
  auto publication = std::make_shared<RoomPublication>();
  publication->sid = q(info.sid());
  publication->muted = muted;
  publication->name = QStringLiteral("microphone");
  publication->source = TrackSource::Microphone;
  publication->signalledStream = q(info.stream());
  publication->capture = capture;
  // The track's id is our cid, whereas the publication's sid is the one the server gave.
  publication->track = std::make_shared<MediaTrack>(MediaTrack{cid, options_.audio.streamName, false});
  local.publication = publication;
  // Listed twice: localTracks_ ties the publication to the peer's index, and the participant's
  // list shows it to users of the room. dropLocalTrack() removes both.
  localTracks_.push_back(local);
  local_->publications.push_back(publication);
  auto negotiation = negotiatePublisher();
  co_await std::move(negotiation);
  if (!self || generation_ != generation) throw std::runtime_error("Room closed");
  announce();
  co_return publication;
}

QCoro::Task<void> LiveKitRoom::republishMicrophone(MicrophoneCaptureOptions capture) {
  LocalTrack* track = microphoneTrack();
  if (!track) co_return;
  // Copied, because unpublish() erases the entry that `track` points to.
  const QString sid = track->publication->sid;
  auto gone = unpublish(sid);
  co_await std::move(gone);
  auto again = publishMicrophone(std::move(capture));
  co_await std::move(again);
}

// Without a track, enabling publishes one and disabling returns an empty reference. With a track,
// a changed device or processing publishes anew; otherwise the track is only muted or unmuted, so
// the capture and the server's publication stay.
QCoro::Task<PublicationRef> LiveKitRoom::setMicrophoneEnabled(bool enabled, MicrophoneCaptureOptions capture) {
  QPointer<LiveKitRoom> self(this);
  LocalTrack* track = microphoneTrack();
  if (track && enabled) {
    // Another device or other processing needs a new capture.
    const MicrophoneCaptureOptions& was = track->publication->capture;
    if (!was.sameProcessing(capture) || was.deviceId != capture.deviceId) {
      auto again = republishMicrophone(capture);
      co_await std::move(again);
      if (!self) throw std::runtime_error("Room closed");
      // Looked up again: publishing anew has replaced the entry the old pointer led to.
      track = microphoneTrack();
      if (!track) co_return PublicationRef{};
      // A copy: QCoro moves a non-const lvalue out of what it returns.
      PublicationRef out = track->publication;
      co_return out;
    }
  }
  if (!track) {
    if (!enabled) co_return PublicationRef{};
    auto published = publishMicrophone(std::move(capture));
    co_return co_await std::move(published);
  }
  if (publisher_) publisher_->setTrackMuted(track->index, !enabled);
  // The peer is set each time, but the server and listeners hear of real changes only.
  if (track->publication->muted != !enabled) {
    track->publication->muted = !enabled;
    sendMute(track->publication->sid, !enabled);
    announce();
  }
  PublicationRef out = track->publication;
  co_return out;
}

QCoro::Task<void> LiveKitRoom::mute(PublicationRef publication, bool) {
  if (!publication) co_return;
  // Compares the objects themselves, so a remote publication matches nothing and the call has no
  // effect.
  for (LocalTrack& track : localTracks_) {
    if (track.publication != publication) continue;
    if (publisher_) publisher_->setTrackMuted(track.index, true);
    if (!publication->muted) {
      publication->muted = true;
      sendMute(publication->sid, true);
      announce();
    }
  }
}

// Removes the track from the peer, from the participant's publications and from localTracks_.
// Announcing the change is left to the callers, and so is any new offer. It returns right after
// the erase, which invalidates the iterator.
void LiveKitRoom::dropLocalTrack(int index) {
  for (auto it = localTracks_.begin(); it != localTracks_.end(); ++it) {
    if (it->index != index) continue;
    if (publisher_) publisher_->removeTrack(it->index);
    if (local_) std::erase(local_->publications, it->publication);
    localTracks_.erase(it);
    return;
  }
}

QCoro::Task<void> LiveKitRoom::unpublish(QString sid) {
  for (const LocalTrack& track : localTracks_) {
    if (track.publication->sid != sid) continue;
    // Afterwards `track` refers to an erased element, so the loop is left by co_return and not
    // continued.
    dropLocalTrack(track.index);
    announce();
    // The m-line goes inactive, which tells the server the track ended.
    auto negotiation = negotiatePublisher();
    co_await std::move(negotiation);
    co_return;
  }
}

QCoro::Task<void> LiveKitRoom::setMicrophoneGain(TrackRef track, double gain) {
  LocalTrack* local = localTrackOf(track.get());
  if (!local || !publisher_) throw std::runtime_error("Microphone capture gain is unavailable");
  publisher_->setTrackGain(local->index, gain);
  // Stored as well, because switchAudioInput() copies these capture options for the new capture.
  local->publication->capture.gain = gain;
  co_return;
}

// The local state changes at once, without waiting for the server, and also when there is no link.
// Unsubscribing drops the bound track; subscribing binds again immediately if the mid and its
// media are already known.
QCoro::Task<void> LiveKitRoom::setSubscribed(ParticipantRef participant, PublicationRef publication, bool subscribed) {
  if (!participant || !publication) co_return;
  publication->subscribed = subscribed;
  if (!subscribed) publication->track.reset();
  if (signal_) {
    livekit::SignalRequest request;
    livekit::UpdateSubscription* update = request.mutable_subscription();
    update->add_track_sids(s(publication->sid));
    update->set_subscribe(subscribed);
    // Participants do not carry their sid here, so it is found through the reference in remotes_.
    for (const auto& [sid, p] : remotes_) {
      if (p != participant) continue;
      livekit::ParticipantTracks* tracks = update->add_participant_tracks();
      tracks->set_participant_sid(s(sid));
      tracks->add_track_sids(s(publication->sid));
    }
    signal_->send(request);
  }
  if (subscribed) bindKnownMids();
  announce();
  co_return;
}

// Only a request to the server for the highest or the lowest quality; nothing is noted locally.
QCoro::Task<void> LiveKitRoom::setVideoQuality(PublicationRef publication, bool high) {
  if (!publication || !signal_) co_return;
  livekit::SignalRequest request;
  livekit::UpdateTrackSettings* settings = request.mutable_track_setting();
  settings->add_track_sids(s(publication->sid));
  settings->set_quality(high ? livekit::HIGH : livekit::LOW);
  signal_->send(request);
  co_return;
}

// Unlike setSubscribed(), this leaves the publication's subscribed flag and track as they are and
// only tells the server.
void LiveKitRoom::cancelPendingSubscription(ParticipantRef participant, PublicationRef publication) {
  if (!participant || !publication || !signal_) return;
  livekit::SignalRequest request;
  request.mutable_subscription()->add_track_sids(s(publication->sid));
  request.mutable_subscription()->set_subscribe(false);
  signal_->send(request);
}

QCoro::Task<void> LiveKitRoom::setTrackVolume(TrackRef track, double volume) {
  const QString mid = midOf(track);
  // A track that is not bound to a mid yet is passed over without an error.
  if (mid.isEmpty() || !subscriber_) co_return;
  subscriber_->setReceivedVolume(mid, volume);
}

QCoro::Task<void> LiveKitRoom::switchAudioInput(QString deviceId) {
  // Remembered even when no microphone is published. An empty id stands for no particular device.
  options_.microphone.deviceId = deviceId.isEmpty() ? std::nullopt : std::optional<QString>(deviceId);
  LocalTrack* track = microphoneTrack();
  if (!track || track->device == options_.microphone.deviceId) co_return;
  MicrophoneCaptureOptions capture = track->publication->capture;
  capture.deviceId = options_.microphone.deviceId;
  // Read before publishing anew, which replaces the track; the muted state is then applied to the
  // new one, both in the peer and on the server.
  const bool muted = track->publication->muted;
  auto again = republishMicrophone(capture);
  co_await std::move(again);
  if (LocalTrack* now = microphoneTrack(); now && muted && publisher_) {
    publisher_->setTrackMuted(now->index, true);
    now->publication->muted = true;
    sendMute(now->publication->sid, true);
  }
}

QCoro::Task<void> LiveKitRoom::switchAudioOutput(QString deviceId) {
  // Voices that start after this play on the new output.
  options_.audioOutput = deviceId.isEmpty() ? std::nullopt : std::optional<QString>(deviceId);
  co_return;
}

QCoro::Task<void> LiveKitRoom::publishData(QByteArray payload, QString topic) {
  if (!local_) throw std::runtime_error("Room is not connected");
  livekit::DataPacket packet;
  packet.set_kind(livekit::DataPacket::RELIABLE);
  packet.set_participant_identity(s(local_->identity));
  livekit::UserPacket* user = packet.mutable_user();
  user->set_payload(payload.toStdString());
  user->set_topic(s(topic));
  user->set_participant_identity(s(local_->identity));
  const std::string wire = packet.SerializeAsString();
  const QByteArray bytes(wire.data(), static_cast<qsizetype>(wire.size()));
  const QString label = QStringLiteral("_reliable");
  // Tries our publisher's channel first and the subscriber's second; the call fails only when
  // neither takes the bytes.
  const bool sent =
      (publisher_ && publisher_->sendData(label, bytes)) || (subscriber_ && subscriber_->sendData(label, bytes));
  if (!sent) throw std::runtime_error("Data channel is not open");
  co_return;
}

QCoro::Task<std::vector<ConnectionStat>> LiveKitRoom::trackStatistics(TrackRef track, bool local) {
  PeerConnection* peer = local ? publisher_.get() : subscriber_.get();
  if (!peer || !track) co_return {};
  QString mid;
  if (local) {
    // A local track's mid comes from the peer, a received one's from the binding made in
    // bindKnownMids().
    if (LocalTrack* t = localTrackOf(track.get())) mid = peer->trackMid(t->index);
  } else {
    mid = midOf(track);
  }
  if (mid.isEmpty()) co_return {};
  QPointer<LiveKitRoom> self(this);
  auto reading = peer->statistics();
  const QByteArray text = co_await std::move(reading);
  if (!self) co_return {};
  // -1 when the description names no ssrc for this mid; the filter below then lets all RTP reports
  // through.
  const qint64 ssrc = ssrcByMid(local ? publisherSdp_ : subscriberSdp_).value(mid, -1);
  // Parsed without exceptions: text that is not a JSON object gives an empty result.
  Json reports = Json::parse(text.toStdString(), nullptr, false);
  if (!reports.is_object()) co_return {};
  // The track's own RTP reports, and what the connection shares.
  Json kept = Json::object();
  for (auto it = reports.begin(); it != reports.end(); ++it) {
    const Json& report = it.value();
    const std::string type = report.value("type", std::string());
    const bool rtp = type == "inbound-rtp" || type == "outbound-rtp" || type == "remote-inbound-rtp" ||
                     type == "remote-outbound-rtp";
    // For a track with ssrc 1111, an "inbound-rtp" report with ssrc 2222 is skipped, while
    // transport and candidate reports are kept. RTP reports without an integer ssrc are kept too.
    if (rtp && ssrc >= 0 && report.contains("ssrc") && report["ssrc"].is_number_integer() &&
        report["ssrc"].get<qint64>() != ssrc) {
      continue;
    }
    kept[it.key()] = report;
  }
  co_return connectionStatsFromWebrtc(kept);
}

// 0.0 also stands for having no microphone track or no publisher.
double LiveKitRoom::microphoneLevel() const {
  for (const LocalTrack& local : localTracks_) {
    if (local.publication->source == TrackSource::Microphone && publisher_) return publisher_->trackLevel(local.index);
  }
  return 0.0;
}

}  // namespace kivora
