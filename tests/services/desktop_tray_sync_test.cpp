// The tray sync sends only what changed, one send at a time and always the
// newest state, and nothing once closed.
#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <vector>

#include "services/desktop/desktop_tray_sync.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Holds every send at a co_await until the test lets it finish.
class HeldSends {
 public:
  struct Wait {
    HeldSends* sends;
    bool await_ready() const noexcept { return !sends->holding; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { sends->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };

  DesktopTraySync::Sender sender() {
    return [this](Json state) { return send(this, std::move(state)); };
  }
  void releaseOne() {
    ASSERT_FALSE(waiting.empty());
    const std::coroutine_handle<> next = waiting.front();
    waiting.erase(waiting.begin());
    next.resume();
  }

  bool holding = false;
  bool failNext = false;
  std::vector<Json> sent;
  std::vector<std::coroutine_handle<>> waiting;

 private:
  static QCoro::Task<void> send(HeldSends* self, Json state) {
    self->sent.push_back(state);
    co_await Wait{self};
    if (std::exchange(self->failNext, false)) throw std::runtime_error("runner refused");
  }
};

Json trayState(const char* description) { return Json{{"inCall", false}, {"description", description}}; }

TEST(DesktopTraySync, SendsAStateOnceAndNotAgainWhileItIsUnchanged) {
  HeldSends sends;
  DesktopTraySync sync(sends.sender());
  await(sync.update(trayState("Kivora")));
  await(sync.update(trayState("Kivora")));
  await(sync.update(trayState("Kivora")));
  ASSERT_EQ(sends.sent.size(), 1u);
  EXPECT_EQ(sends.sent[0], trayState("Kivora"));
  await(sync.update(trayState("Voice")));
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("Voice"));
}

TEST(DesktopTraySync, WhileASendRunsOnlyTheNewestStateFollows) {
  HeldSends sends;
  sends.holding = true;
  DesktopTraySync sync(sends.sender());
  QCoro::Task<void> first = sync.update(trayState("a"));
  await(sync.update(trayState("b")));
  await(sync.update(trayState("c")));
  // One call in flight at a time.
  ASSERT_EQ(sends.sent.size(), 1u);
  sends.releaseOne();
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("c"));
  sends.releaseOne();
  await(std::move(first));
  EXPECT_EQ(sends.sent.size(), 2u);
}

TEST(DesktopTraySync, BackToTheStateSentWhileASendRunsSendsNothingMore) {
  HeldSends sends;
  sends.holding = true;
  DesktopTraySync sync(sends.sender());
  QCoro::Task<void> first = sync.update(trayState("a"));
  await(sync.update(trayState("b")));
  await(sync.update(trayState("a")));
  sends.releaseOne();
  await(std::move(first));
  EXPECT_EQ(sends.sent.size(), 1u);
}

TEST(DesktopTraySync, AFailedSendReachesTheCallerAndTheStateGoesAgainNextTime) {
  HeldSends sends;
  sends.failNext = true;
  DesktopTraySync sync(sends.sender());
  EXPECT_THROW(await(sync.update(trayState("a"))), std::runtime_error);
  await(sync.update(trayState("a")));
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("a"));
}

TEST(DesktopTraySync, NothingIsSentOnceClosed) {
  HeldSends sends;
  sends.holding = true;
  DesktopTraySync sync(sends.sender());
  QCoro::Task<void> first = sync.update(trayState("a"));
  await(sync.update(trayState("b")));
  sync.close();
  EXPECT_TRUE(sync.closed());
  sends.releaseOne();
  await(std::move(first));
  await(sync.update(trayState("c")));
  ASSERT_EQ(sends.sent.size(), 1u);
  EXPECT_EQ(sends.sent[0], trayState("a"));
}

TEST(DesktopTraySync, ARunningSendOutlivesTheSync) {
  HeldSends sends;
  sends.holding = true;
  auto sync = std::make_unique<DesktopTraySync>(sends.sender());
  QCoro::Task<void> first = sync->update(trayState("a"));
  sync.reset();
  sends.releaseOne();
  await(std::move(first));
  EXPECT_EQ(sends.sent.size(), 1u);
}

}  // namespace
}  // namespace kivora
