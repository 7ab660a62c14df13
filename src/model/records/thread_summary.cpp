/*
 * Copies the thread's count, last time and latest authors out of the map, keeping no reference to
 * it.
 */
#include "model/records/thread_summary.h"

#include "model/iso_time.h"

namespace kivora {

ThreadSummary::ThreadSummary(const Json& map)
    : count(whole(field(map, "count"))),
      lastMessageAt(parseIsoTime(field(map, "last_message_at"))),
      lastAuthors(ids(field(map, "last_authors"))) {}

}  // namespace kivora
