#pragma once
// The playback volume last handed to each received audio track, keyed by the
// track object's identity (a track that comes back as a new object is a new
// track), so a volume reaches the media engine only when it changed.
#include <QHash>
#include <QSet>

namespace kivora {

class AppliedVolumes {
 public:
  using TrackKey = const void*;

  // True when `volume` differs from what the track last got (or it got none).
  bool changed(TrackKey track, double volume) const {
    auto it = applied_.constFind(track);
    return it == applied_.constEnd() || *it != volume;
  }
  void store(TrackKey track, double volume) { applied_.insert(track, volume); }
  // Forgets the tracks that are gone.
  void prune(const QSet<TrackKey>& live) {
    applied_.removeIf([&](const auto& e) { return !live.contains(e.key()); });
  }
  void clear() { applied_.clear(); }
  int size() const { return static_cast<int>(applied_.size()); }

 private:
  QHash<TrackKey, double> applied_;
};

}  // namespace kivora
