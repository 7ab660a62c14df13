// The call engine's camera and screen: each is one local stream put on its
// fixed section of every peer connection (the m-lines never change, only
// the section's capture and direction), announced in our media sources and
// followed by a new offer to each peer in turn. Which of the peers' screens
// the user watches travels back as the screen demand; a peer that does not
// watch our screen gets none of it (its sender's valve stays closed), and
// the peers that follow the watch protocol get a small preview every 45 s.
#include <QPointer>
#include <stdexcept>
#include <utility>

#include "services/calls/call_capture.h"
#include "services/calls/media_sources.h"
#include "services/calls/mesh_call_engine.h"
#include "services/calls/sender_tuning.h"
#include "services/voice/tapped_video_renderer.h"

namespace kivora {

namespace {

// The previews' largest size, then a smaller one when that does not fit
// the packet.
constexpr int kPreviewSizes[][2] = {{256, 144}, {160, 90}, {96, 54}};

}  // namespace

bool MeshCallEngine::sharing() const {
  if (closed_) return false;
  if (mode() != QLatin1String("sfu")) return screenSharing_;
  // Until the room is ours the share is the one the move will publish.
  const CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
  if (!sfu || !sfu->connected() || escalation_.switching()) return screenSharing_;
  return sfu->sharing();
}

QCoro::Task<void> MeshCallEngine::setCameraEffects(CameraEffectOptions options) {
  options.validate();
  QPointer<MeshCallEngine> self(this);
  const qint64 generation = generation_;
  if (!closed_ && mode() == QLatin1String("sfu") && !escalation_.switching()) {
    if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
      QCoro::Task<void> setting = sfu->setCameraEffects(options);
      co_await std::move(setting);
      if (!self || generation_ != generation) co_return;
    }
  }
  cameraEffects_ = std::move(options);
  notifyListeners();
}

QStringList MeshCallEngine::cameraTracks() const {
  return cameraStream_ ? cameraStream_->videoTrackIds() : QStringList();
}

QStringList MeshCallEngine::screenTracks() const {
  return screenStream_ ? screenStream_->videoTrackIds() : QStringList();
}

QStringList MeshCallEngine::screenAudioTracks() const {
  return screenStream_ ? screenStream_->audioTrackIds() : QStringList();
}

QCoro::Task<void> MeshCallEngine::camera(bool on, bool frontCamera) {
  if (closed_) co_return;
  checkCameraRequest(on, videoAllowed());
  QPointer<MeshCallEngine> self(this);
  const qint64 generation = generation_;
  const std::optional<bool> facing = frontCamera ? std::nullopt : std::optional<bool>(false);
  CameraRequests::Request request = [self, on, facing, generation](std::function<bool()> newest) {
    return cameraStep(self, on, facing, generation, std::move(newest));
  };
  QCoro::Task<void> running = cameraRequests_.run(std::move(request));
  co_await std::move(running);
}

QCoro::Task<void> MeshCallEngine::cameraStep(QPointer<MeshCallEngine> self, bool on, std::optional<bool> facing,
                                             qint64 generation, std::function<bool()> newest) {
  const auto current = [self, generation, newest] {
    return self && !self->closed_ && self->generation_ == generation && newest() &&
           self->mode() != QLatin1String("sfu") && !self->escalation_.switching() && self->videoAllowed();
  };
  const auto onMediaServer = [self, generation] {
    return self && !self->closed_ && self->generation_ == generation && self->mode() == QLatin1String("sfu");
  };
  if (onMediaServer()) {
    checkCameraRequest(on, self->videoAllowed());
    // A move under way publishes the camera as the flag says when it ends.
    if (!self->escalation_.switching()) {
      if (CallMediaServer* sfu = self->sfu_ ? self->sfu_() : nullptr) {
        QCoro::Task<void> filming = sfu->camera(on, facing);
        co_await std::move(filming);
      }
    }
    if (!onMediaServer() || !newest()) co_return;
    self->cameraOn_ = on;
    self->notifyListeners();
    co_return;
  }
  if (!current()) co_return;
  checkCameraRequest(on, self->videoAllowed());
  std::unique_ptr<CallLocalStream> stream;
  if (on) {
    QCoro::Task<std::unique_ptr<CallLocalStream>> capturing =
        self->media_->capture(callCameraConstraints(self->options_, facing));
    stream = co_await std::move(capturing);
    if (!stream && current()) throw std::runtime_error("Camera unavailable");
  }
  if (!current()) {
    if (stream) stream->stop();
    co_return;
  }
  QCoro::Task<void> replacing = self->replaceVideo(CallVideoSlot::Camera, std::move(stream));
  co_await std::move(replacing);
  if (!self || self->closed_ || self->generation_ != generation) co_return;
  self->cameraOn_ = on;
  self->notifyListeners();
}

QCoro::Task<void> MeshCallEngine::share(bool on, ShareOptions options) {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return;
  checkShareRequest(on, videoAllowed(), options.sourceId);
  const qint64 generation = generation_;
  const auto same = [&] { return self && !closed_ && generation_ == generation; };
  if (mode() == QLatin1String("sfu")) {
    if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
      QCoro::Task<void> sharing = sfu->share(on, options);
      co_await std::move(sharing);
      if (!same()) co_return;
    }
    shareSourceId_ = options.sourceId;
    shareSystemAudio_ = options.systemAudio;
    shareQuality_ = options.quality;
    screenSharing_ = on;
    notifyListeners();
    co_return;
  }
  const QString quality = limitedScreenQuality(options.quality, limits_);
  std::unique_ptr<CallLocalStream> stream;
  if (on) {
    Json constraints = callScreenConstraints(options.sourceId, quality, options.systemAudio);
    // The capture is brought to the format's size; the sender scales it
    // further as the peer's link asks.
    const ScreenFormat format = screenFormat(quality);
    constraints["video"]["mandatory"]["maxWidth"] = format.width;
    constraints["video"]["mandatory"]["maxHeight"] = format.height;
    QCoro::Task<std::unique_ptr<CallLocalStream>> capturing = media_->captureDisplay(std::move(constraints));
    stream = co_await std::move(capturing);
    if (!same() || !videoAllowed()) {
      if (stream) stream->stop();
      co_return;
    }
    if (!stream) throw ScreenCaptureRefused();
    // The sound other applications play goes with the picture; a capture
    // that brings none shares nothing.
    if (options.systemAudio && stream->audioTrackIds().isEmpty()) {
      stream->stop();
      throw std::logic_error("System audio capture unavailable");
    }
  }
  // A share with sound, or any share after one with sound, ends the
  // running share first: it reads as ended, its capture stops and it leaves
  // every peer's screen and screen sound sections before the new one comes
  // on them (the sections are fixed, so that is one step and one offer per
  // peer). Only a share whose capture came ends it: a refused one leaves
  // the running share as it was. A share without sound after one without
  // sound simply takes its place.
  const bool endFirst = on && screenStream_ && (options.systemAudio || !screenStream_->audioTrackIds().isEmpty());
  if (endFirst && screenSharing_) {
    screenSharing_ = false;
    notifyListeners();
  }
  const QString previousQuality = shareQuality_;
  shareQuality_ = quality;
  ++shareRevision_;
  try {
    QCoro::Task<void> replacing = replaceVideo(CallVideoSlot::Screen, std::move(stream), endFirst);
    co_await std::move(replacing);
  } catch (...) {
    if (self && generation_ == generation) {
      shareQuality_ = previousQuality;
      screenSharing_ = false;
      notifyListeners();
    }
    throw;
  }
  if (!same()) co_return;
  shareSourceId_ = options.sourceId;
  shareSystemAudio_ = options.systemAudio;
  screenSharing_ = on;
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::replaceVideo(CallVideoSlot slot, std::unique_ptr<CallLocalStream> next,
                                               bool endFirst) {
  QPointer<MeshCallEngine> self(this);
  std::unique_ptr<CallLocalStream>& held = slot == CallVideoSlot::Camera ? cameraStream_ : screenStream_;
  std::unique_ptr<CallLocalStream> old = std::exchange(held, std::move(next));
  CallLocalStream* const stream = held.get();
  if (old) old->stop();
  old.reset();
  const qint64 generation = generation_;
  try {
    for (const QString& peerId : mesh_.peerIds()) {
      if (!self || closed_ || generation_ != generation) co_return;
      const CallMesh::Peer* peer = mesh_.peer(peerId);
      auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
      if (!link || !peer->negotiation) continue;
      PeerNegotiation* negotiation = peer->negotiation.get();
      std::function<QCoro::Task<void>()> step = [this, peerId, link, slot, endFirst] {
        return putVideoOn(peerId, link, slot, endFirst);
      };
      QCoro::Task<void> queued = negotiation->serial(std::move(step));
      co_await std::move(queued);
    }
  } catch (...) {
    // The feature is off again for everyone: its stream goes.
    if (self && generation_ == generation && held.get() == stream) {
      if (held) held->stop();
      held.reset();
      for (const QString& peerId : mesh_.peerIds())
        if (const CallMesh::Peer* peer = mesh_.peer(peerId))
          if (auto* link = dynamic_cast<CallLink*>(peer->connection.get())) link->setVideoStream(slot, nullptr);
      if (slot == CallVideoSlot::Camera) cameraOn_ = false;
      if (previews_) previews_->sync();
      notifyListeners();
    }
    throw;
  }
  // The previews start once the peers' sections capture the screen, and
  // stop with it.
  if (self && !closed_ && generation_ == generation && previews_) previews_->sync();
}

QCoro::Task<void> MeshCallEngine::putVideoOn(QString userId, CallLink* link, CallVideoSlot slot, bool endFirst) {
  QPointer<MeshCallEngine> self(this);
  if (!currentLink(userId, link)) co_return;
  if (endFirst) link->setVideoStream(slot, nullptr);
  link->setVideoStream(slot, slot == CallVideoSlot::Camera ? cameraStream_.get() : screenStream_.get());
  // Before anything leaves: a screen the peer does not watch stays shut.
  retune(userId);
  PeerNegotiation* negotiation = mesh_.peer(userId)->negotiation.get();
  QCoro::Task<void> offering = negotiation->offer();
  co_await std::move(offering);
  if (!self || !currentLink(userId, link)) co_return;
  link->sendChannelText(QString::fromStdString(dumpJson(localSources())));
}

void MeshCallEngine::releaseVideo() {
  cameraRequests_.reset();
  if (cameraStream_) cameraStream_->stop();
  cameraStream_.reset();
  if (screenStream_) screenStream_->stop();
  screenStream_.reset();
  if (previews_) previews_->stop();
}

ScreenWatchPeer MeshCallEngine::watchPeer(const QString& userId) const {
  ScreenWatchPeer out;
  out.id = userId;
  const CallMesh::Peer* peer = mesh_.peer(userId);
  auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
  if (!link || !peer->negotiation) return out;
  out.videoTracks = link->remoteVideoTracks();
  const PeerNegotiation* negotiation = peer->negotiation.get();
  out.kindOf = [negotiation](const QString& trackId) { return negotiation->sources().kindOf(trackId); };
  return out;
}

std::optional<QString> MeshCallEngine::remoteScreenId(const QString& userId) const {
  return ScreenWatch::remoteScreenId(watchPeer(userId));
}

std::optional<QString> MeshCallEngine::remoteVideo(const QString& userId, bool screen) const {
  if (closed_) return std::nullopt;
  return screenWatch_.remoteVideoTrack(watchPeer(userId), screen);
}

std::unique_ptr<VideoFrameTap> MeshCallEngine::tapVideo(const QString& trackId) {
  if (closed_ || trackId.isEmpty()) return nullptr;
  // Our own camera goes on every connection: the first that sends it shows
  // it; a peer's track is on that peer's connection only.
  for (const QString& peerId : mesh_.peerIds()) {
    const CallMesh::Peer* peer = mesh_.peer(peerId);
    auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
    if (!link) continue;
    if (std::unique_ptr<VideoFrameTap> tap = link->tapVideo(trackId)) return tap;
  }
  return nullptr;
}

std::unique_ptr<VideoRenderer> MeshCallEngine::createVideoRenderer() {
  QPointer<MeshCallEngine> self(this);
  return tappedVideoRenderer(this, [self](const QString& stream, const std::optional<QString>& track) {
    return self ? self->tapVideo(track.value_or(stream)) : nullptr;
  });
}

bool MeshCallEngine::peerScreenAudio(const QString& userId) const {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  return peer && peer->negotiation && peer->negotiation->sources().announces(QStringLiteral("screen_audio"));
}

QCoro::Task<void> MeshCallEngine::watchScreen(QString screenId, bool watch) {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return;
  if (mesh_.peer(screenId))
    if (std::optional<QString> screen = remoteScreenId(screenId)) screenId = *screen;
  std::vector<ScreenWatchPeer> peers;
  for (const QString& peerId : mesh_.peerIds()) peers.push_back(watchPeer(peerId));
  if (watch) {
    screenWatch_.watch(screenId, peers);
  } else {
    screenWatch_.unwatch(screenId);
  }
  notifyListeners();
  const qint64 generation = generation_;
  for (const QString& peerId : mesh_.peerIds()) {
    if (!self || closed_ || generation_ != generation) co_return;
    applyPlayback(peerId);
    QCoro::Task<void> sending = sendScreenDemand(peerId);
    co_await std::move(sending);
  }
}

QCoro::Task<void> MeshCallEngine::sendScreenDemand(QString userId) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
  if (closed_ || !link || !peer->negotiation || !peer->negotiation->sources().demand().received()) co_return;
  if (link->sendChannelText(QString::fromStdString(dumpJson(localSources())))) co_return;
  // Without the channel the next offer's attribute carries the demand.
  PeerNegotiation* negotiation = peer->negotiation.get();
  std::function<QCoro::Task<void>()> step = [negotiation] { return negotiation->offer(); };
  QCoro::Task<void> offering = negotiation->serial(std::move(step));
  co_await std::move(offering);
}

void MeshCallEngine::channelText(const QString& userId, CallLink* link, const QString& text) {
  const media_sources::ChannelMessage message = media_sources::readChannelText(text);
  const CallMesh::Peer* peer = mesh_.peer(userId);
  if (!message.sources || !peer || !peer->negotiation || peer->connection.get() != link) return;
  const PeerMediaSources::Accepted accepted = peer->negotiation->sources().accept(*message.sources);
  if (!accepted.accepted) return;
  sourcesAccepted(userId, accepted.demandChanged, accepted.firstDemand);
}

void MeshCallEngine::sourcesAccepted(const QString& userId, bool demandChanged, bool firstDemand) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  if (!peer || !peer->negotiation) return;
  const PeerMediaSources& sources = peer->negotiation->sources();
  if (demandChanged) retune(userId);
  if (firstDemand) background(sendScreenDemand(userId));
  // Previews of screens the peer no longer announces go.
  const QSet<QString> screens = sources.screens();
  screenPreviews_.retain(
      [&](const QString& owner, const QString& sourceId) { return owner != userId || screens.contains(sourceId); });
  const std::optional<QString> before = screenWatch_.watchedFrom(userId);
  screenWatch_.restorePeerScreen(watchPeer(userId));
  if (screenWatch_.watchedFrom(userId) != before) background(sendScreenDemand(userId));
  applyPlayback(userId);
  notifyListeners();
}

void MeshCallEngine::channelData(const QString& userId, const QByteArray& data) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  if (!peer || !peer->negotiation) return;
  const std::optional<ScreenPreview> preview = ScreenPreview::decode(data);
  if (!preview) return;
  const bool allowed = peer->negotiation->sources().kindOf(preview->sourceId) == QStringLiteral("screen");
  if (screenPreviews_.accept(userId, *preview, allowed)) notifyListeners();
}

QCoro::Task<std::optional<QByteArray>> MeshCallEngine::screenSnapshot(QString trackId) {
  // Every peer's section captures the same screen: the first that has a
  // frame gives it.
  for (const QString& peerId : mesh_.peerIds()) {
    const CallMesh::Peer* peer = mesh_.peer(peerId);
    auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
    if (!link) continue;
    for (const auto& size : kPreviewSizes) {
      std::optional<QByteArray> png = link->videoSnapshot(trackId, size[0], size[1]);
      if (!png) break;
      if (ScreenPreview::validPng(*png)) co_return png;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<void> MeshCallEngine::sendPreview(QString userId, QByteArray packet) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  if (auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr) link->sendChannelData(packet);
  co_return;
}

}  // namespace kivora
