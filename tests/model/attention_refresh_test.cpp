/*
 * Checks how a ChatAttention record becomes a refresh delay in milliseconds, with records built by
 * pending() or parsed from service JSON. A delay exists only with a positive count and a next
 * message; otherwise the result is nullopt.
 */
#include <gtest/gtest.h>

#include "model/chat/attention_refresh.h"

using namespace kivora;

namespace {

ChatAttention pending(qint64 count, std::optional<qint64> refresh, bool withNext = true) {
  ChatAttention a;
  a.pendingCount = count;
  a.refreshInterval = refresh;
  if (withNext) a.next = Message(Json{{"id", "d1"}});
  return a;
}

}  // namespace

TEST(AttentionRefreshDelay, IsClampedToOneSecondUpToAWeek) {
  // A missing interval gives 30 seconds, while 0 and -5 rise to 1000 ms and 10000000 seconds stops
  // at 604800000.
  const struct {
    std::optional<qint64> seconds;
    qint64 ms;
  } rows[] = {{0, 1000}, {std::nullopt, 30000}, {10000000, 604800000}, {-5, 1000},
              {1, 1000}, {45, 45000},           {604800, 604800000}};
  for (const auto& r : rows) {
    const ChatAttention a = pending(2, r.seconds);
    EXPECT_EQ(attentionRefreshDelayMs(&a), r.ms) << (r.seconds ? *r.seconds : -999);
  }
}

TEST(AttentionRefreshDelay, NothingPendingArmsNoTimer) {
  EXPECT_EQ(attentionRefreshDelayMs(nullptr), std::nullopt);
  const ChatAttention none = pending(0, 10);
  EXPECT_EQ(attentionRefreshDelayMs(&none), std::nullopt);
  const ChatAttention negative = pending(-1, 10);
  EXPECT_EQ(attentionRefreshDelayMs(&negative), std::nullopt);
  // The count of 3 would qualify, so the missing next message alone stops the timer.
  const ChatAttention noNext = pending(3, 10, false);
  EXPECT_EQ(attentionRefreshDelayMs(&noNext), std::nullopt);
}

TEST(AttentionRefreshDelay, ReadFromTheServiceRecord) {
  const auto record =
      ChatAttention::fromJson(Json{{"pending_count", 1}, {"refresh_in_seconds", 10000000}, {"next", {{"id", "9"}}}});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(attentionRefreshDelayMs(&*record), 604800000);
}
