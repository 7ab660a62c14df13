#include <gtest/gtest.h>
#include "model/async/clock.h"
TEST(FakeClockTest, Placeholder) { kivora::FakeClock c; EXPECT_EQ(c.pendingTimers(), 0); }
