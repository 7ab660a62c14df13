#pragma once
// Which messages arrived while a conversation is open, so their tiles enter
// with an animation. Nothing is marked on the first look at a channel;
// later, a newly listed message counts when it is at least as new as the
// newest one of the previous look. Older pages and edits never count.
//
// The list is in time order, so only its tail (from the previous newest
// time on) can hold arrivals: each look scans that tail, not the list,
// and a history of 100,000 messages costs what one of 100 does.
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "model/records/message.h"

namespace kivora {

class ArrivalTracker {
 public:
  // One look at the open channel's messages (oldest first). Another channel
  // (none: no channel open) starts the tracking afresh.
  void update(const std::optional<QString>& channelId, const QList<Message>& messages);
  // Removes `id` from the arrivals; true when it was one (its tile animates).
  bool take(const QString& id) { return arrived_.remove(id); }
  bool arrived(const QString& id) const { return arrived_.contains(id); }
  const QSet<QString>& arrivals() const { return arrived_; }
  // How many messages the last look read.
  int lastScanned() const { return scanned_; }

  // Microseconds since the epoch of "created_at"; the epoch when missing or
  // not a date.
  static qint64 timeOf(const Message& message);

 private:
  std::optional<QString> channelId_;
  bool started_ = false;
  std::optional<qint64> lastTime_;
  QSet<QString> seen_;
  QSet<QString> arrived_;
  int scanned_ = 0;
};

}  // namespace kivora
