#pragma once
// When the attention strip asks the service again while decisions wait for
// the viewer's vote.
#include <optional>

#include "model/records/chat_attention.h"

namespace kivora {

inline constexpr qint64 kAttentionDefaultRefreshSeconds = 30;
inline constexpr qint64 kAttentionMinRefreshSeconds = 1;
inline constexpr qint64 kAttentionMaxRefreshSeconds = 604800;  // a week

// None when nothing is pending (no record, no count, or no next decision);
// otherwise the record's delay, 30 s when it names none, clamped to 1 s ... 7 days.
std::optional<qint64> attentionRefreshDelayMs(const ChatAttention* record);

}  // namespace kivora
