// The call engine's captures changing during a session: a new microphone
// capture when the input device or the processing changes, the camera moved
// to the next camera, and a capture that fails after it opened (a camera
// unplugged). Every change stays on the fixed sections of each peer's
// connection: a capture is swapped under its track, never a new m-line.
#include <QPointer>
#include <stdexcept>
#include <utility>

#include "services/calls/call_capture.h"
#include "services/calls/mesh_call_engine.h"
#include "services/voice/voice_options.h"

namespace kivora {

QCoro::Task<void> MeshCallEngine::recaptureMicrophone() {
  QPointer<MeshCallEngine> self(this);
  const qint64 generation = generation_;
  const qint64 revision = configureRevision_;
  const auto current = [&] {
    return self && !closed_ && generation_ == generation && configureRevision_ == revision &&
           mode() != QLatin1String("sfu");
  };
  // A failed capture fails the configure; the running one goes on.
  QCoro::Task<std::unique_ptr<CallLocalStream>> capturing = media_->capture(callMicrophoneConstraints(options_));
  std::unique_ptr<CallLocalStream> stream = co_await std::move(capturing);
  if (!current()) {
    if (stream) stream->stop();
    co_return;
  }
  if (!stream) throw std::runtime_error("Microphone unavailable");
  // Muted stays muted: the new capture starts as the old one was.
  stream->setAudioEnabled(live());
  stream->setGain(microphoneGainOption(options_));
  std::unique_ptr<CallLocalStream> old = std::exchange(microphoneStream_, std::move(stream));
  // Every section captures the new one at once; the peers learn its track
  // one after another.
  for (const QString& peerId : mesh_.peerIds())
    if (const CallMesh::Peer* peer = mesh_.peer(peerId))
      if (auto* link = dynamic_cast<CallLink*>(peer->connection.get())) link->setMicrophoneStream(microphoneStream_.get());
  if (old) old->stop();
  old.reset();
  for (const QString& peerId : mesh_.peerIds()) {
    if (!self || closed_ || generation_ != generation) co_return;
    const CallMesh::Peer* peer = mesh_.peer(peerId);
    auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
    if (!link || !peer->negotiation) continue;
    PeerNegotiation* negotiation = peer->negotiation.get();
    std::function<QCoro::Task<void>()> step = [this, peerId, link] { return offerWithSources(peerId, link); };
    QCoro::Task<void> queued = negotiation->serial(std::move(step));
    co_await std::move(queued);
  }
}

QCoro::Task<void> MeshCallEngine::offerWithSources(QString userId, CallLink* link) {
  QPointer<MeshCallEngine> self(this);
  if (!currentLink(userId, link)) co_return;
  PeerNegotiation* negotiation = mesh_.peer(userId)->negotiation.get();
  QCoro::Task<void> offering = negotiation->offer();
  co_await std::move(offering);
  if (!self || !currentLink(userId, link)) co_return;
  link->sendChannelText(QString::fromStdString(dumpJson(localSources())));
}

QCoro::Task<void> MeshCallEngine::switchCamera() {
  if (closed_ || !cameraOn_) co_return;
  if (mode() == QLatin1String("sfu")) {
    QPointer<MeshCallEngine> self(this);
    if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
      QCoro::Task<void> switching = sfu->switchCamera();
      co_await std::move(switching);
    }
    if (self) notifyListeners();
    co_return;
  }
  if (!cameraStream_) co_return;
  if (media_->switchCamera(cameraStream_.get())) notifyListeners();
}

void MeshCallEngine::captureEnded(const QString& trackId) {
  if (closed_ || trackId.isEmpty()) return;
  // Each peer's section captures on its own, so each may tell the same
  // failure: the first one ends the feature, later ones find it gone.
  if (cameraTracks().contains(trackId)) {
    background(endFailedCamera());
  } else if (screenTracks().contains(trackId)) {
    background(endFailedShare());
  } else if (microphoneStream_ && microphoneStream_->audioTrackIds().contains(trackId)) {
    lastError_ = QStringLiteral("Microphone capture failed");
    notifyListeners();
  }
}

QCoro::Task<void> MeshCallEngine::endFailedCamera() {
  QPointer<MeshCallEngine> self(this);
  const qint64 generation = generation_;
  QCoro::Task<void> stopping = camera(false);
  co_await std::move(stopping);
  if (!self || closed_ || generation_ != generation) co_return;
  ++cameraStops_;
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::endFailedShare() {
  QPointer<MeshCallEngine> self(this);
  const qint64 generation = generation_;
  QCoro::Task<void> stopping = share(false, ShareOptions{});
  co_await std::move(stopping);
  if (!self || closed_ || generation_ != generation) co_return;
  ++screenStops_;
  notifyListeners();
}

}  // namespace kivora
