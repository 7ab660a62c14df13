#pragma once
// The small still picture of a shared screen that sharers send to the room:
// "KP", version 1, the id length, the UTF-8 source id and a PNG of at most
// 256 x 256 pixels. Strictly checked, since it comes from other people.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

#include "model/async/clock.h"

namespace kivora {

struct ScreenPreview {
  QString sourceId;
  QByteArray png;

  static constexpr int kMinPacket = 38;
  static constexpr int kMaxPacket = 12420;

  // std::invalid_argument "Invalid screen thumbnail" for an id of 0 or more
  // than 128 UTF-8 bytes or an image that fails validPng.
  QByteArray encode() const;
  static std::optional<ScreenPreview> decode(const QByteArray& bytes);
  // 33..12288 bytes, the PNG signature, an IHDR header chunk of 13 bytes,
  // width and height within 1..256. Nothing else of the image is read.
  static bool validPng(const QByteArray& bytes);
};

// Received previews keyed by (owner, source id): served for 90 s, at most
// one new picture per key every 30 s, at most 32 entries.
class ScreenPreviewCache {
 public:
  static constexpr qint64 kLifetimeMs = 90'000;
  static constexpr qint64 kMinIntervalMs = 30'000;
  static constexpr int kMaxEntries = 32;

  explicit ScreenPreviewCache(Clock& clock) : clock_(&clock) {}

  std::optional<QByteArray> get(const QString& owner, const QString& sourceId) const;
  bool accept(const QString& owner, const ScreenPreview& preview, bool allowed);
  void retain(const std::function<bool(const QString& owner, const QString& sourceId)>& test);
  void removeOwner(const QString& owner);
  void clear() { entries_.clear(); }
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    qint64 atMs;
    QByteArray png;
  };
  using Key = std::pair<QString, QString>;
  Clock* clock_;
  QHash<Key, Entry> entries_;
};

}  // namespace kivora
