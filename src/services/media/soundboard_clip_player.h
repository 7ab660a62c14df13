#pragma once
// The soundboard's clip player: a sound's clip (at most 1 MiB) is
// downloaded once and kept among the 16 clips played last, then played into
// the playback mix at the soundboard's volume times its sender's. One clip
// plays at a time in the whole program: a start takes the slot from
// whichever clip holds it, in this player or another (a library sound in
// the conversation and the voice room's soundboard share it). A clip that
// may not play (deafened, muted, outside a voice session) is not started.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/media/media_engines.h"
#include "services/media/soundboard_player_interface.h"

namespace kivora {

class HttpApi;

inline constexpr qint64 kSoundboardClipLimit = 1048576;  // 1 MiB
inline constexpr int kSoundboardCachedClips = 16;

// The clips played last, by address, newest last; shared by every player.
class SoundboardClipCache {
 public:
  static SoundboardClipCache& shared();
  std::optional<QByteArray> take(const QString& url);
  void keep(const QString& url, QByteArray bytes);
  int size() const { return int(clips_.size()); }
  bool holds(const QString& url) const;
  void clear() { clips_.clear(); }

 private:
  QList<std::pair<QString, QByteArray>> clips_;
};

class SoundboardClipPlayer final : public SoundboardPlayer {
 public:
  // Makes the playback of one clip (the media module's); throws when clips
  // cannot play here.
  using Output = std::function<std::unique_ptr<ClipPlayback>(ClipPlaybackSpec)>;

  SoundboardClipPlayer(SoundboardPolicy policy, QPointer<HttpApi> api, Output output);
  ~SoundboardClipPlayer() override;

  // Downloads (or takes from the cache) and plays the clip of "url" at the
  // policy's volume times the sender's ("user_id"). Nothing when playing is
  // not allowed or the volume is 0; a later start or stop wins over one
  // still downloading. Throws what the download or the output throws.
  QCoro::Task<void> play(Json sound) override;
  void stop() override;
  void syncPolicy() override;
  QCoro::Task<void> dispose() override;

  // A clip of this player holds the slot.
  bool playing() const { return bool(clip_); }
  // The volume the running clip plays at (0 when none).
  double volume() const { return clip_ ? volume_ : 0.0; }
  const QString& playingUrl() const { return url_; }

 private:
  double volumeFor(const QString& userId) const;
  void release();

  SoundboardPolicy policy_;
  QPointer<HttpApi> api_;
  Output output_;
  std::unique_ptr<ClipPlayback> clip_;
  QString url_;
  QString sender_;
  double volume_ = 0;
  int generation_ = 0;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivora
