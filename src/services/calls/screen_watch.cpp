/*
 * Keeps track of the peers' screens the user watches, and separately sends pictures of our own.
 * ScreenWatch holds the watched track ids plus the one held per peer, and looks up announced kinds
 * afresh on each query; restorePeerScreen() is to be called when a peer's tracks change.
 * ScreenPreviewSender starts or stops its timer in sync(), and passOf() lets one sendAll() run at
 * a time. Passes own the Shared state, so they can outlive the sender.
 */
#include "services/calls/screen_watch.h"

#include <stdexcept>

#include "model/async/detach.h"
#include "services/capture/screen_preview.h"

namespace kivora {

namespace {

// A track without an announcement matches no kind, so it is shown neither as camera nor as screen.
bool announcedAs(const ScreenWatchPeer& peer, const QString& trackId, QLatin1String kind) {
  if (!peer.kindOf) return false;
  const std::optional<QString> announced = peer.kindOf(trackId);
  return announced && *announced == kind;
}

}  // namespace

std::optional<QString> ScreenWatch::remoteScreenId(const ScreenWatchPeer& peer) {
  for (const QString& track : peer.videoTracks)
    if (announcedAs(peer, track, QLatin1String("screen"))) return track;
  return std::nullopt;
}

std::optional<QString> ScreenWatch::remoteVideoTrack(const ScreenWatchPeer& peer, bool screen) const {
  if (screen) {
    std::optional<QString> shared = remoteScreenId(peer);
    if (!shared || !watched_.contains(*shared)) return std::nullopt;
    return shared;
  }
  for (const QString& track : peer.videoTracks)
    if (announcedAs(peer, track, QLatin1String("camera"))) return track;
  return std::nullopt;
}

void ScreenWatch::watch(const QString& screenId, const std::vector<ScreenWatchPeer>& peers) {
  for (const ScreenWatchPeer& peer : peers) {
    // An empty optional never equals an id, so peers without a screen are skipped. The throw below
    // is reached before anything was inserted.
    if (remoteScreenId(peer) != screenId) continue;
    watched_.insert(screenId);
    watchedByPeer_.insert(peer.id, screenId);
    return;
  }
  throw std::logic_error("Screen publication unavailable");
}

void ScreenWatch::unwatch(const QString& screenId) {
  watched_.remove(screenId);
  // The map is keyed by peer, so the screen is searched by value; erase() already returns the next
  // entry.
  for (auto it = watchedByPeer_.begin(); it != watchedByPeer_.end();) {
    if (it.value() == screenId) {
      it = watchedByPeer_.erase(it);
    } else {
      ++it;
    }
  }
}

bool ScreenWatch::restorePeerScreen(const ScreenWatchPeer& peer) {
  const auto held = watchedByPeer_.constFind(peer.id);
  if (held == watchedByPeer_.constEnd()) return false;
  const QString old = held.value();
  const std::optional<QString> now = remoteScreenId(peer);
  // With no screen now, the old entry stays. A peer that ends s1 and later shares s2 thus moves
  // the watch from s1 to s2 on the later call.
  if (!now || *now == old) return false;
  // A peer sharing two screens that ended the other one keeps our watch.
  if (peer.videoTracks.contains(old) && announcedAs(peer, old, QLatin1String("screen"))) return false;
  watched_.remove(old);
  watched_.insert(*now);
  watchedByPeer_.insert(peer.id, *now);
  return true;
}

void ScreenWatch::clear() {
  watched_.clear();
  watchedByPeer_.clear();
}

// May name a screen the peer has already ended, since the entry stays until it is moved, unwatched
// or cleared.
std::optional<QString> ScreenWatch::watchedFrom(const QString& userId) const {
  const auto held = watchedByPeer_.constFind(userId);
  if (held == watchedByPeer_.constEnd()) return std::nullopt;
  return held.value();
}

ScreenPreviewSender::ScreenPreviewSender(Clock& clock, Hooks hooks)
    : shared_(std::make_shared<Shared>(Shared{std::move(hooks)})), timer_(clock) {}

// A pass waiting on a capture or a send sees this when it resumes and stops.
ScreenPreviewSender::~ScreenPreviewSender() { shared_->alive = false; }

void ScreenPreviewSender::sync() {
  const Hooks& hooks = shared_->hooks;
  if (!hooks.open() || hooks.screenTracks().isEmpty()) {
    timer_.cancel();
    return;
  }
  // A running timer is left alone, so repeated calls neither shift its rhythm nor add passes.
  if (timer_.active()) return;
  std::shared_ptr<Shared> shared = shared_;
  // The callback holds the shared state instead of `this`, as its detached pass may outlast the
  // sender.
  timer_.startPeriodic(kIntervalMs, [shared] { detach(passOf(shared), "screen previews"); });
  detach(passOf(shared_), "screen previews");
}

QCoro::Task<void> ScreenPreviewSender::pass() { return passOf(shared_); }

QCoro::Task<void> ScreenPreviewSender::passOf(std::shared_ptr<Shared> shared) {
  // A tick that comes while a pass is still sending is dropped, not queued.
  if (shared->sending || !shared->alive || !shared->hooks.open() || shared->hooks.screenTracks().isEmpty()) co_return;
  shared->sending = true;
  try {
    QCoro::Task<void> sending = sendAll(shared, shared->hooks.generation(), shared->hooks.shareRevision());
    co_await std::move(sending);
  } catch (...) {
    // The next tick tries again.
  }
  // Reached after success, failure and an early end of sendAll() alike; left set, it would block
  // later passes.
  shared->sending = false;
}

QCoro::Task<void> ScreenPreviewSender::sendAll(std::shared_ptr<Shared> shared, qint64 generation, qint64 share) {
  const Hooks& hooks = shared->hooks;
  // Compares with the values taken when the pass began: if the share revision goes from 2 to 3
  // during a capture, the picture of the old share is dropped.
  const auto same = [&] {
    return shared->alive && hooks.open() && hooks.generation() == generation && hooks.shareRevision() == share;
  };
  const QStringList tracks = hooks.screenTracks();
  for (const QString& track : tracks) {
    QCoro::Task<std::optional<QByteArray>> capturing = hooks.capture(track);
    const std::optional<QByteArray> png = co_await std::move(capturing);
    if (!same()) co_return;
    // A track without a frame is skipped; the remaining tracks still get their turn.
    if (!png) continue;
    const QByteArray packet = ScreenPreview{track, *png}.encode();
    // Peers are asked for after the capture, so a channel that opened meanwhile is included. The
    // list then stays fixed for this track.
    for (const PreviewPeer& peer : hooks.peers()) {
      if (!peer.followsWatch || !peer.channelOpen) continue;
      QCoro::Task<void> sending = hooks.send(peer.id, packet);
      co_await std::move(sending);
      if (!same()) co_return;
    }
  }
}

}  // namespace kivora
