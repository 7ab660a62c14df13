/*
 * Copies a poll and its options out of a message's map once, at construction, so later reads need
 * no map; only ended() depends on a clock, which the caller supplies.
 */
#include "model/records/message_poll.h"

#include "model/iso_time.h"

namespace kivora {

MessagePoll::MessagePoll(const Json& map)
    : question(stringAt(map, "question")),
      allowMultiple(isTrue(map, "allow_multiple")),
      closed(isTrue(map, "closed")),
      isDecision(isTrue(map, "is_decision")),
      anonymous(!isFalse(map, "anonymous")),
      expiresAt(parseIsoTime(field(map, "expires_at"))),
      totalVoters(whole(field(map, "total_voters"))),
      myVotes(indices(field(map, "me"))) {
  const Json& list = field(map, "options");
  if (list.is_array()) {
    options.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& e : list) options.push_back(PollOption(e));  // a non-map reads as an empty option
  }
}

// The closed flag wins whatever the expiry. The comparison is strict, so a poll expiring exactly
// at now has not ended yet, and one without an expiry ends only by being closed.
bool MessagePoll::ended(const QDateTime& now) const { return closed || (expiresAt && *expiresAt < now); }

}  // namespace kivora
