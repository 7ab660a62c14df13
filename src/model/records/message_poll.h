#pragma once
// The poll of a message of type "poll", copied out of its map when built.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "model/json.h"
#include "model/records/poll_option.h"

namespace kivora {

struct MessagePoll {
  MessagePoll() = default;
  explicit MessagePoll(const Json& map);

  // Closed, or past its expiry at now (the device clock's now, given by the
  // caller so that the answer moves with the clock it is asked on).
  bool ended(const QDateTime& now) const;

  QString question;
  bool allowMultiple = false;
  bool closed = false;
  bool isDecision = false;
  // Only an explicit false makes a poll public.
  bool anonymous = true;
  std::optional<QDateTime> expiresAt;
  qint64 totalVoters = 0;
  QList<PollOption> options;
  // The option indices the signed-in user voted for.
  QList<qint64> myVotes;
};

}  // namespace kivora
