// The tray sync sends only what changed, one send at a time and always the
// newest state, and nothing once closed.
#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/async/clock.h"
#include "services/desktop/desktop_tray_sync.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Holds every send at a co_await until the test lets it finish.
class HeldSends {
 public:
  // The awaitable inside each send. While `holding` is off it is ready at once and the send runs
  // straight through; otherwise the coroutine is parked in `waiting` until releaseOne().
  struct Wait {
    HeldSends* sends;
    bool await_ready() const noexcept { return !sends->holding; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { sends->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };

  DesktopTraySync::Sender sender() {
    // Passes the object on as a pointer to a static coroutine, so a running send depends on this
    // HeldSends but not on the sender function that started it.
    return [this](Json state) { return send(this, std::move(state)); };
  }
  // Lets the oldest parked send go on. The sync may start its next send inside resume(), before
  // this returns.
  void releaseOne() {
    ASSERT_FALSE(waiting.empty());
    const std::coroutine_handle<> next = waiting.front();
    // Removed before resuming, because the next send can park itself in `waiting` during resume()
    // and change the vector.
    waiting.erase(waiting.begin());
    next.resume();
  }

  bool holding = false;
  // Makes one send fail and then resets itself. It is read after the wait, so a held send fails
  // when it is released and not when it starts.
  bool failNext = false;
  std::vector<Json> sent;
  std::vector<std::coroutine_handle<>> waiting;

 private:
  static QCoro::Task<void> send(HeldSends* self, Json state) {
    // Recorded before the wait: `sent` lists the sends that were started, including those that
    // fail later.
    self->sent.push_back(state);
    co_await Wait{self};
    if (std::exchange(self->failNext, false)) throw std::runtime_error("runner refused");
  }
};

// `inCall` stays the same throughout, so two states differ exactly when their descriptions do.
Json trayState(const char* description) { return Json{{"inCall", false}, {"description", description}}; }

// The sync on a test clock: sends start on its next turn, which settle()
// brings about before awaiting the update.
struct SyncScene {
  HeldSends sends;
  FakeClock clock;
  // Held by pointer so that a test can destroy the sync while a send is still running.
  std::unique_ptr<DesktopTraySync> owned = std::make_unique<DesktopTraySync>(sends.sender(), clock);
  // Refers to the object in `owned` and is valid only until that is reset; update() goes through
  // it as well.
  DesktopTraySync& sync = *owned;

  QCoro::Task<void> update(const char* description) {
    QCoro::Task<void> run = sync.update(trayState(description));
    clock.flush();
    return run;
  }
  void settle(const char* description) { await(update(description)); }
};

// Calls the sync directly instead of scene.update(), whose flush would hide the moment between
// asking and sending.
TEST(DesktopTraySync, TheSendStartsOnTheNextTurnNeverInsideUpdate) {
  SyncScene scene;
  QCoro::Task<void> first = scene.sync.update(trayState("a"));
  EXPECT_TRUE(scene.sends.sent.empty());
  scene.clock.flush();
  ASSERT_EQ(scene.sends.sent.size(), 1u);
  await(std::move(first));
  // Unchanged: nothing waits for a turn.
  QCoro::Task<void> again = scene.sync.update(trayState("a"));
  // An unchanged state does not even schedule a turn, so the await below completes without a
  // flush.
  EXPECT_EQ(scene.clock.pendingTimers(), 0);
  await(std::move(again));
  EXPECT_EQ(scene.sends.sent.size(), 1u);
}

// Three states before a single flush. The turn looks at the newest one when it comes, so c is sent
// and all three updates complete with it.
TEST(DesktopTraySync, StatesSetBeforeTheTurnGoOutAsTheNewestOnly) {
  SyncScene scene;
  QCoro::Task<void> first = scene.sync.update(trayState("a"));
  QCoro::Task<void> second = scene.sync.update(trayState("b"));
  QCoro::Task<void> third = scene.sync.update(trayState("c"));
  // They wait for the run that carries them.
  EXPECT_FALSE(second.isReady());
  scene.clock.flush();
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  ASSERT_EQ(scene.sends.sent.size(), 1u);
  EXPECT_EQ(scene.sends.sent[0], trayState("c"));
}

TEST(DesktopTraySync, SendsAStateOnceAndNotAgainWhileItIsUnchanged) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  // Three updates with the same state, each awaited to its end: the first sends, the others find
  // nothing new.
  scene.settle("Kivora");
  scene.settle("Kivora");
  scene.settle("Kivora");
  ASSERT_EQ(sends.sent.size(), 1u);
  EXPECT_EQ(sends.sent[0], trayState("Kivora"));
  scene.settle("Voice");
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("Voice"));
}

TEST(DesktopTraySync, WhileASendRunsOnlyTheNewestStateFollows) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  sends.holding = true;
  // a is sent and held. b and c arrive meanwhile, and c replaces b as the state to send next.
  QCoro::Task<void> first = scene.update("a");
  QCoro::Task<void> second = scene.update("b");
  QCoro::Task<void> third = scene.update("c");
  // One call in flight at a time.
  ASSERT_EQ(sends.sent.size(), 1u);
  sends.releaseOne();
  // The second send started inside releaseOne(), without another flush: the run goes on by itself
  // after a finished send.
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("c"));
  // The newest state is not sent yet: nobody who asked for it is done.
  EXPECT_FALSE(third.isReady());
  sends.releaseOne();
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  EXPECT_EQ(sends.sent.size(), 2u);
}

// When the send of a ends, the wanted state is a again. It equals what was just sent, so the run
// stops there; b is skipped, and its update still completes.
TEST(DesktopTraySync, BackToTheStateSentWhileASendRunsSendsNothingMore) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  sends.holding = true;
  QCoro::Task<void> first = scene.update("a");
  QCoro::Task<void> second = scene.update("b");
  QCoro::Task<void> third = scene.update("a");
  sends.releaseOne();
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  EXPECT_EQ(sends.sent.size(), 1u);
}

TEST(DesktopTraySync, AFailedSendReachesTheCallerAndTheStateGoesAgainNextTime) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  sends.failNext = true;
  // A failed send does not mark its state as sent. That is why the same a goes out again on the
  // next line, instead of being taken for unchanged.
  EXPECT_THROW(await(scene.update("a")), std::runtime_error);
  scene.settle("a");
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("a"));
}

// b joined while a was being sent, so it shares the outcome of that run: both awaits throw,
// although b itself never left.
TEST(DesktopTraySync, AFailedSendFailsEveryUpdateThatJoinedIt) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  sends.holding = true;
  sends.failNext = true;
  QCoro::Task<void> first = scene.update("a");
  QCoro::Task<void> second = scene.update("b");
  sends.releaseOne();
  EXPECT_THROW(await(std::move(first)), std::runtime_error);
  EXPECT_THROW(await(std::move(second)), std::runtime_error);
  // Neither went out: the next update sends the newest.
  sends.holding = false;
  scene.settle("b");
  // The failed a and the later b. The failure ended the run, so b was not sent until this new
  // update asked for it.
  ASSERT_EQ(sends.sent.size(), 2u);
  EXPECT_EQ(sends.sent[1], trayState("b"));
}

TEST(DesktopTraySync, NothingIsSentOnceClosed) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  DesktopTraySync& sync = scene.sync;
  sends.holding = true;
  QCoro::Task<void> first = scene.update("a");
  QCoro::Task<void> second = scene.update("b");
  // Closed with a in flight and b waiting. The running send may finish, but b is dropped, and its
  // update ends without an error instead of hanging.
  sync.close();
  EXPECT_TRUE(sync.closed());
  sends.releaseOne();
  await(std::move(first));
  await(std::move(second));
  // An update after closing completes at once and sends nothing, so callers need not check
  // closed() first.
  await(scene.update("c"));
  ASSERT_EQ(sends.sent.size(), 1u);
  EXPECT_EQ(sends.sent[0], trayState("a"));
}

TEST(DesktopTraySync, ARunningSendOutlivesTheSync) {
  SyncScene scene;
  HeldSends& sends = scene.sends;
  sends.holding = true;
  std::unique_ptr<DesktopTraySync>& sync = scene.owned;
  QCoro::Task<void> first = scene.update("a");
  // Destroys the sync while its send is parked. Resuming the send afterwards must not need the
  // sync any more, and the caller's update still completes. `scene.sync` may not be used from here
  // on.
  sync.reset();
  sends.releaseOne();
  await(std::move(first));
  EXPECT_EQ(sends.sent.size(), 1u);
}

}  // namespace
}  // namespace kivora
