/*
 * Plays one soundboard clip at a time across all players in the process, taking its bytes from a
 * shared in-memory cache or downloading them. play() checks the policy, obtains the bytes, checks
 * again, then takes the slot from whichever player holds it. A generation counter voids a start
 * overtaken by a later start or stop, and a shared alive flag lets a resumed download and the clip
 * callbacks notice that the player is gone.
 */
#include "services/media/soundboard_clip_player.h"

#include <algorithm>
#include <stdexcept>

#include "data/http_api.h"

namespace kivora {

namespace {

// The player whose clip holds the one slot, if any.
SoundboardClipPlayer*& slotHolder() {
  static SoundboardClipPlayer* holder = nullptr;
  return holder;
}

}  // namespace

SoundboardClipCache& SoundboardClipCache::shared() {
  static SoundboardClipCache cache;
  return cache;
}

std::optional<QByteArray> SoundboardClipCache::take(const QString& url) {
  for (qsizetype i = 0; i < clips_.size(); ++i) {
    if (clips_[i].first != url) continue;
    // Read again: the newest.
    std::pair<QString, QByteArray> hit = clips_.takeAt(i);
    QByteArray bytes = hit.second;
    // Moving the hit to the back leaves the least recently used clip at the front, where keep()
    // evicts.
    clips_.append(std::move(hit));
    return bytes;
  }
  return std::nullopt;
}

void SoundboardClipCache::keep(const QString& url, QByteArray bytes) {
  // The old entry for this url goes first, so a url is held at most once and take() can stop at
  // its first match.
  clips_.removeIf([&url](const auto& c) { return c.first == url; });
  clips_.append({url, std::move(bytes)});
  while (clips_.size() > kSoundboardCachedClips) clips_.removeFirst();
}

bool SoundboardClipCache::holds(const QString& url) const {
  return std::any_of(clips_.cbegin(), clips_.cend(), [&url](const auto& c) { return c.first == url; });
}

SoundboardClipPlayer::SoundboardClipPlayer(SoundboardPolicy policy, QPointer<HttpApi> api, Output output)
    : policy_(std::move(policy)), api_(std::move(api)), output_(std::move(output)) {}

SoundboardClipPlayer::~SoundboardClipPlayer() {
  *alive_ = false;
  release();
}

double SoundboardClipPlayer::volumeFor(const QString& userId) const {
  const double base = policy_.volume ? policy_.volume() : 1.0;
  const double sender = !userId.isEmpty() && policy_.senderVolume ? policy_.senderVolume(userId) : 1.0;
  return std::clamp(base * sender, 0.0, 1.0);
}

void SoundboardClipPlayer::release() {
  clip_.reset();
  url_.clear();
  sender_.clear();
  volume_ = 0;
  // Another player may hold the slot by now, and its claim must survive this release.
  if (slotHolder() == this) slotHolder() = nullptr;
}

QCoro::Task<void> SoundboardClipPlayer::play(Json sound) {
  const std::shared_ptr<bool> alive = alive_;
  const QString url = stringAt(sound, "url");
  const QString sender = stringAt(sound, "user_id");
  if (disposed_ || url.isEmpty()) co_return;
  if (!policy_.mayPlay || !policy_.mayPlay()) co_return;
  if (volumeFor(sender) <= 0) co_return;
  // Counted only after the checks above, so a refused sound does not void a download already under
  // way.
  const int g = ++generation_;
  std::optional<QByteArray> bytes = SoundboardClipCache::shared().take(url);
  if (!bytes) {
    if (!api_) throw std::runtime_error("no service to fetch the clip from");
    QCoro::Task<QByteArray> loading = api_->download(url, kSoundboardClipLimit);
    QByteArray fetched = co_await std::move(loading);
    // The player may have been destroyed during the download, so the local copy of the flag is
    // read before any member is touched.
    if (!*alive) co_return;
    SoundboardClipCache::shared().keep(url, fetched);
    bytes = std::move(fetched);
  }
  // A later start or a stop came while the clip was downloading, or playing
  // stopped being allowed meanwhile.
  if (disposed_ || g != generation_ || !policy_.mayPlay()) co_return;
  const double volume = volumeFor(sender);
  if (volume <= 0) co_return;
  // The slot is the program's: whoever holds it stops.
  if (SoundboardClipPlayer* holder = slotHolder()) holder->stop();
  if (!output_) throw std::runtime_error("clips cannot play here");
  ClipPlaybackSpec spec;
  spec.bytes = std::move(*bytes);
  spec.volume = volume;
  std::unique_ptr<ClipPlayback> clip = output_(std::move(spec));
  if (!clip) throw std::runtime_error("clips cannot play here");
  ClipPlayback* raw = clip.get();
  ClipPlaybackEvents events;
  // The pointer comparison keeps an event from a clip that is no longer current from releasing the
  // one in clip_.
  events.ended = [this, alive, raw] {
    if (*alive && clip_.get() == raw) release();
  };
  events.failed = [this, alive, raw](QString) {
    if (*alive && clip_.get() == raw) release();
  };
  clip->setEvents(std::move(events));
  clip->start();
  clip_ = std::move(clip);
  url_ = url;
  sender_ = sender;
  volume_ = volume;
  slotHolder() = this;
}

void SoundboardClipPlayer::stop() {
  // Voids a play() still waiting for its download, which compares its own number on resuming.
  ++generation_;
  release();
}

void SoundboardClipPlayer::syncPolicy() {
  if (!clip_) return;
  const double volume = volumeFor(sender_);
  // A volume of 0 ends the clip rather than muting it, so raising the volume later does not bring
  // it back.
  if (!policy_.mayPlay || !policy_.mayPlay() || volume <= 0) {
    stop();
    return;
  }
  if (volume != volume_) {
    volume_ = volume;
    clip_->setVolume(volume);
  }
}

QCoro::Task<void> SoundboardClipPlayer::dispose() {
  disposed_ = true;
  stop();
  co_return;
}

}  // namespace kivora
