/*
 * Works out the wait before the next attention request, in milliseconds.
 */
#include "model/chat/attention_refresh.h"

#include <algorithm>

namespace kivora {

std::optional<qint64> attentionRefreshDelayMs(const ChatAttention* record) {
  if (!record || record->pendingCount <= 0 || !record->next) return std::nullopt;
  // The default applies before the clamp: a missing interval gives 30000 ms, 0 gives 1000.
  const qint64 seconds = std::clamp(record->refreshInterval.value_or(kAttentionDefaultRefreshSeconds),
                                    kAttentionMinRefreshSeconds, kAttentionMaxRefreshSeconds);
  return seconds * 1000;
}

}  // namespace kivora
