// SharedTask, SerialChain and FrameScheduler on a FakeClock: ordering,
// failure propagation, re-entrancy and destruction while work is pending;
// and the wait on a signal until a condition holds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/async/frame_scheduler.h"
#include "model/async/serial_chain.h"
#include "model/async/shared_task.h"
#include "model/async/signal_until.h"
#include "model/async/value_signal.h"

namespace kivora {

namespace {

// Records what a coroutine ended with.
struct Outcome {
  // Keeps this value until the coroutine ends, so a test can tell a wait that goes on from a
  // result or an error.
  std::string text = "pending";
};

// Awaits the task and writes its end to out as "ok", "ok:" with the value, or "err:" with the
// message. A QCoro task starts at once, so this runs up to the first real wait before it returns.
// The Outcome must outlive the coroutine, which writes through the pointer.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome* out) {
  try {
    // A void task has no value to format. The constexpr branch also keeps std::to_string from
    // being compiled for void.
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->text = "ok";
    } else {
      out->text = "ok:" + std::to_string(co_await std::move(task));
    }
  } catch (const std::exception& e) {
    out->text = std::string("err:") + e.what();
  }
}

// The work the flights and chains run: coroutines that take what they touch
// as parameters, started by plain lambdas (a coroutine lambda's captures live
// in the lambda, not in the coroutine's frame).
template <typename T>
QCoro::Task<T> answerAfter(FakeClock* clock, qint64 ms, T value) {
  co_await clock->sleep(ms);
  co_return value;
}

// Counts its start, waits, then answers the number of starts times factor.
QCoro::Task<int> countedStart(FakeClock* clock, int* starts, qint64 ms, int factor) {
  ++*starts;
  co_await clock->sleep(ms);
  // The count is read after the wait, so it shows how many runs had begun by then. Three callers
  // sharing one run with factor 10 get 10, while separate overlapping runs would give 30.
  co_return *starts* factor;
}

// Fails only after the wait, so that other callers can join before the error comes. The count
// shows whether a later call really ran the work again.
QCoro::Task<int> countedFailure(FakeClock* clock, int* starts, qint64 ms) {
  ++*starts;
  co_await clock->sleep(ms);
  throw std::runtime_error("refused");
}

// --- SharedTask ------------------------------------------------------------

TEST(SharedTaskTest, ConcurrentCallersShareOneRun) {
  FakeClock clock;
  SharedTask<int> flight;
  int starts = 0;
  auto work = [&] { return countedStart(&clock, &starts, 100, 10); };
  Outcome a, b, c;
  auto ta = capture(flight.run(work), &a);
  auto tb = capture(flight.run(work), &b);
  EXPECT_TRUE(flight.running());
  clock.advance(50);
  auto tc = capture(flight.run(work), &c);  // joins mid-flight
  // This reaches 100 ms, when the run begun at 0 is due. Had the third caller started a run of its
  // own at 50, it would be due at 150 and still be pending here.
  clock.advance(50);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(a.text, "ok:10");
  EXPECT_EQ(b.text, "ok:10");
  EXPECT_EQ(c.text, "ok:10");
  EXPECT_FALSE(flight.running());

  Outcome d;  // settled: the next call starts afresh
  auto td = capture(flight.run(work), &d);
  clock.advance(100);
  // The second run raises the count to 2, so its answer is 2 * 10, not a stored 10.
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(d.text, "ok:20");
}

// Each waiter gets its own copy: a value that owns memory (a token, a list)
// must not be moved out to the first waiter and reach the others empty.
QCoro::Task<void> keep(QCoro::Task<std::string> task, std::string* out) { *out = co_await std::move(task); }

TEST(SharedTaskTest, EveryWaiterReceivesTheWholeValue) {
  FakeClock clock;
  SharedTask<std::string> flight;
  auto work = [&] { return answerAfter(&clock, 10, std::string("a value long enough to live on the heap")); };
  std::string a = "pending", b = "pending", c = "pending";
  auto ta = keep(flight.run(work), &a);
  auto tb = keep(flight.run(work), &b);
  auto tc = keep(flight.run(work), &c);
  // One advance settles the single flight, and all three waiters resume from it.
  clock.advance(10);
  EXPECT_EQ(a, "a value long enough to live on the heap");
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
}

TEST(SharedTaskTest, FailureReachesEveryWaiterAndClearsTheFlight) {
  FakeClock clock;
  SharedTask<int> flight;
  int starts = 0;
  auto failing = [&] { return countedFailure(&clock, &starts, 10); };
  Outcome a, b;
  auto ta = capture(flight.run(failing), &a);
  auto tb = capture(flight.run(failing), &b);
  clock.advance(10);
  EXPECT_EQ(a.text, "err:refused");
  EXPECT_EQ(b.text, "err:refused");
  EXPECT_FALSE(flight.running());
  Outcome c;
  auto tc = capture(flight.run(failing), &c);
  // The count is already 2 before the clock moves, so the call began new work at once and was not
  // handed the earlier failure.
  EXPECT_EQ(starts, 2);
  clock.advance(10);
  EXPECT_EQ(c.text, "err:refused");
}

// Waits for a flight, then starts the next one from its continuation.
QCoro::Task<void> restartWhenSettled(SharedTask<int>* flight, std::function<QCoro::Task<int>()> work, Outcome* second,
                                     std::unique_ptr<QCoro::Task<void>>* again) {
  // The flight has to be cleared before its waiters resume. Otherwise the run below would join the
  // finished flight instead of starting a new one.
  co_await flight->run(work);
  *again = std::make_unique<QCoro::Task<void>>(capture(flight->run(work), second));
}

TEST(SharedTaskTest, WaiterThatRestartsFromItsContinuationStartsANewFlight) {
  FakeClock clock;
  SharedTask<int> flight;
  int starts = 0;
  auto work = [&] { return countedStart(&clock, &starts, 10, 1); };
  Outcome second;
  std::unique_ptr<QCoro::Task<void>> again;
  auto first = [&] { return restartWhenSettled(&flight, work, &second, &again); };
  auto t = first();
  // The first run ends at 10 ms and its waiter starts the second within this same advance. That
  // one is due at 20 ms and answers 2 * 1.
  clock.advance(10);
  EXPECT_TRUE(flight.running());
  clock.advance(10);
  EXPECT_EQ(second.text, "ok:2");
}

TEST(SharedTaskTest, SynchronousWorkAndOwnerDestroyedWhilePending) {
  Outcome sync;
  {
    SharedTask<int> flight;
    // This lambda is itself a coroutine, which works because it captures nothing that could go
    // away with it. It never waits, so the flight has settled by the time run() returns.
    auto t = capture(flight.run([]() -> QCoro::Task<int> { co_return 5; }), &sync);
    EXPECT_FALSE(flight.running());
  }
  EXPECT_EQ(sync.text, "ok:5");

  FakeClock clock;
  Outcome late;
  {
    // Held by pointer so that the flight can be destroyed while its work still sleeps.
    auto flight = std::make_unique<SharedTask<int>>();
    auto t = capture(flight->run([&] { return answerAfter(&clock, 10, 9); }), &late);
    flight.reset();  // the owner goes away; the waiter still gets its answer
  }
  clock.advance(10);
  EXPECT_EQ(late.text, "ok:9");
}

// --- SerialChain -----------------------------------------------------------

QCoro::Task<int> step(FakeClock* clock, std::vector<std::string>* log, std::string name, qint64 ms, bool fail = false) {
  // Start and end are logged separately, so overlapping steps would show as "a>", "b>" before
  // "<a".
  log->push_back(name + ">");
  // With ms of 0 the step does not suspend at all and finishes inside the call that starts it.
  if (ms) co_await clock->sleep(ms);
  // Logged before the throw, so a failing step leaves its end in the log as well.
  log->push_back("<" + name);
  if (fail) throw std::runtime_error(name);
  co_return static_cast<int>(ms);
}

TEST(SerialChainTest, StepsRunOneAfterAnotherInQueueOrder) {
  FakeClock clock;
  SerialChain chain;
  std::vector<std::string> log;
  Outcome a, b, c;
  auto ta = capture(chain.run([&] { return step(&clock, &log, "a", 30); }), &a);
  auto tb = capture(chain.run([&] { return step(&clock, &log, "b", 10); }), &b);
  auto tc = capture(chain.run([&] { return step(&clock, &log, "c", 0); }), &c);
  // The first step started at once and no longer counts as queued; only b and c wait.
  EXPECT_EQ(chain.queued(), 2);
  // The steps need 30 + 10 + 0 = 40 ms in a row. The sleep of b begins only while this advance is
  // under way, so the clock has to honour timers added on the way.
  clock.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"a>", "<a", "b>", "<b", "c>", "<c"}));
  EXPECT_EQ(a.text, "ok:30");
  EXPECT_EQ(b.text, "ok:10");
  EXPECT_EQ(c.text, "ok:0");
  EXPECT_FALSE(chain.busy());
}

TEST(SerialChainTest, FailingStepFailsOnlyItsCaller) {
  FakeClock clock;
  SerialChain chain;
  std::vector<std::string> log;
  Outcome a, b, c;
  auto ta = capture(chain.run([&] { return step(&clock, &log, "a", 10); }), &a);
  auto tb = capture(chain.run([&] { return step(&clock, &log, "b", 10, true); }), &b);
  auto tc = capture(chain.run([&] { return step(&clock, &log, "c", 10); }), &c);
  // Step b throws at 20 ms, and c must still start then and end at 30.
  clock.advance(100);
  EXPECT_EQ(a.text, "ok:10");
  EXPECT_EQ(b.text, "err:b");
  EXPECT_EQ(c.text, "ok:10");
}

// A step that queues another step on its own chain before it waits.
QCoro::Task<void> outerStep(SerialChain* chain, FakeClock* clock, std::vector<std::string>* log, Outcome* inner,
                            std::unique_ptr<QCoro::Task<void>>* innerTask) {
  // The inner step must not be awaited here: it starts only after this one ends, so both would
  // wait for ever. Its task goes to the caller's pointer instead. The lambda copies the pointers
  // because it runs once this coroutine is finished.
  log->push_back("outer>");
  *innerTask =
      std::make_unique<QCoro::Task<void>>(capture(chain->run([=] { return step(clock, log, "inner", 5); }), inner));
  co_await clock->sleep(10);
  log->push_back("<outer");
}

// Never suspends, so a chain of these steps can run through without returning to the clock.
QCoro::Task<void> countDone(int* done) {
  ++*done;
  co_return;
}

TEST(SerialChainTest, StepThatQueuesAnotherStepRunsItAfterItself) {
  FakeClock clock;
  SerialChain chain;
  std::vector<std::string> log;
  Outcome inner, outer;
  std::unique_ptr<QCoro::Task<void>> innerTask;
  auto ta = capture(chain.run([&] { return outerStep(&chain, &clock, &log, &inner, &innerTask); }), &outer);
  clock.advance(100);
  // The outer step ends at 10 ms and the inner at 15. An inner step started at once would have
  // logged "inner>" before "<outer".
  EXPECT_EQ(log, (std::vector<std::string>{"outer>", "<outer", "inner>", "<inner"}));
  EXPECT_EQ(inner.text, "ok:5");
}

TEST(SerialChainTest, ManySynchronousStepsKeepTheStackFlat) {
  SerialChain chain;
  FakeClock clock;
  int done = 0;
  std::vector<QCoro::Task<void>> tasks;
  Outcome first;
  // This step holds the chain for 1 ms so that the others pile up behind it. Without it each would
  // finish as it was added, and no long queue would form.
  tasks.push_back(capture(chain.run([&] { return clock.sleep(1); }), &first));
  // Sized up front because each coroutine keeps a pointer to its element, and growing the vector
  // would move them.
  std::vector<Outcome> outs(50000);
  for (auto& o : outs) tasks.push_back(capture(chain.run([&] { return countDone(&done); }), &o));
  // Releases all 50000 steps in one go. If each step resumed the next from inside itself, the
  // nested calls would run that deep on the stack.
  clock.advance(1);
  EXPECT_EQ(done, 50000);
  EXPECT_EQ(outs.back().text, "ok");
}

TEST(SerialChainTest, ChainDestroyedWhileStepsAreQueued) {
  FakeClock clock;
  std::vector<std::string> log;
  Outcome a, b;
  // Declared outside the block so that the tasks outlive the chain. When the chain goes, a is
  // asleep and b has not started, yet both must finish, at 10 and 20 ms.
  QCoro::Task<void> ta, tb;
  {
    SerialChain chain;
    ta = capture(chain.run([&] { return step(&clock, &log, "a", 10); }), &a);
    tb = capture(chain.run([&] { return step(&clock, &log, "b", 10); }), &b);
  }
  clock.advance(100);
  EXPECT_EQ(a.text, "ok:10");
  EXPECT_EQ(b.text, "ok:10");
}

// --- FrameScheduler --------------------------------------------------------

TEST(FrameSchedulerTest, RequestsCoalescePerSlotAndRunInSlotOrder) {
  FakeClock clock;
  FrameScheduler frames(clock);
  std::string log;
  const int presence = frames.add([&] { log += "p"; });
  const int full = frames.add([&] { log += "F"; });
  // The later slot is requested first each time, so "pF" can only come from the order in which the
  // slots were added. The 10000 requests for each slot collapse into one run.
  for (int i = 0; i < 10000; ++i) {
    frames.request(full);
    frames.request(presence);
  }
  EXPECT_TRUE(frames.pending());
  EXPECT_EQ(log, "");  // never synchronously
  clock.flush();
  EXPECT_EQ(log, "pF");
  // A second flush adds nothing, as the requests were used up by the first.
  clock.flush();
  EXPECT_EQ(log, "pF");
  frames.request(99);  // unknown slot: ignored
  EXPECT_FALSE(frames.pending());
}

TEST(FrameSchedulerTest, RequestFromACallbackRunsInALaterFrameNotNested) {
  FakeClock clock;
  FrameScheduler frames(clock);
  int runs = 0, depth = 0, maxDepth = 0;
  // Declared before the callback, which captures it by reference and reads it only when it runs,
  // after add() has filled it in.
  int slot = -1;
  slot = frames.add([&] {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    // Only the first run asks again; otherwise each frame would request another without end. A
    // nested call would raise maxDepth to 2.
    if (++runs == 1) {
      frames.request(slot);
      EXPECT_TRUE(frames.pending());
    }
    --depth;
  });
  frames.request(slot);
  frames.flush();  // runs the first frame only; the new request waits
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(frames.requested(slot));
  clock.flush();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_FALSE(frames.pending());
}

TEST(FrameSchedulerTest, ExplicitFlushClearAndDestructionCancelTheTimer) {
  FakeClock clock;
  int runs = 0;
  {
    FrameScheduler frames(clock);
    const int s = frames.add([&] { ++runs; });
    frames.request(s);
    frames.flush();
    EXPECT_EQ(runs, 1);
    // The explicit flush has done the work, so the timer set by the request must be gone, or the
    // callback could run a second time.
    EXPECT_EQ(clock.pendingTimers(), 0);
    frames.request(s);
    frames.clear();
    EXPECT_FALSE(frames.requested(s));
    // Left pending on purpose. The scheduler is destroyed with this request open, and a timer that
    // survived it would call into a dead object.
    frames.request(s);
  }
  EXPECT_EQ(clock.pendingTimers(), 0);
  clock.flush();
  EXPECT_EQ(runs, 1);
}

// --- ValueSignal and detach ------------------------------------------------

TEST(ValueSignalTest, EmitsOnlyOnChangeAndOnEveryStep) {
  ValueSignal<int> counter;
  int emitted = 0;
  QObject::connect(&counter, &ValueSignalBase::changed, [&] { ++emitted; });
  // The signal starts at 0, so this changes nothing and must stay silent.
  counter.set(0);
  EXPECT_EQ(emitted, 0);
  counter.set(3);
  counter.set(3);
  EXPECT_EQ(emitted, 1);
  // Two steps take the value from 3 to 5 and emit once each, which with the one change before
  // makes 3 emissions.
  counter.step();
  counter.step();
  EXPECT_EQ(counter.value(), 5);
  EXPECT_EQ(emitted, 3);
}

TEST(DetachTest, FailureOfADetachedTaskIsContained) {
  FakeClock clock;
  bool ran = false;
  // The coroutine takes its pointers as parameters because it outlives the call, and captures
  // would stay behind in the lambda.
  auto failing = [](FakeClock* c, bool* flag) -> QCoro::Task<void> {
    co_await c->sleep(5);
    *flag = true;
    throw std::runtime_error("nobody listens");
  };
  detach(failing(&clock, &ran), "test task");
  clock.advance(5);  // must not terminate the process
  EXPECT_TRUE(ran);
}

// --- signalUntil -------------------------------------------------------------

// Drains the posted events the waits resume from.
void drainEvents() {
  // Goes round several times because a coroutine resumed in one round may post the event that the
  // next has to deliver.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(SignalUntilTest, SeveralEmissionsBeforeTheLoopRunsResumeOnceWhenTheConditionHolds) {
  // A player that reports three changes at once while it opens: the first
  // two still loading, the last one ready.
  ValueSignal<int> status;
  int resumed = 0;
  auto waiting = [](ValueSignal<int>* s, int* resumed) -> QCoro::Task<void> {
    // Only the value 3 ends this wait, so 1 and 2 must not get past it.
    co_await signalUntil(s, &ValueSignalBase::changed, [s] { return s->value() == 3; });
    ++*resumed;
    // A second wait right after the first: emissions the first one posted
    // must not reach it.
    co_await signalUntil(s, &ValueSignalBase::changed, [s] { return s->value() == 5; });
    ++*resumed;
  };
  Outcome out;
  detach(capture(waiting(&status, &resumed), &out), "wait");
  status.set(1);
  status.set(2);
  status.set(3);
  EXPECT_EQ(resumed, 0) << "nothing resumes inside an emission";
  drainEvents();
  EXPECT_EQ(resumed, 1) << "three emissions posted, one resumption";
  status.set(4);
  drainEvents();
  EXPECT_EQ(out.text, "pending") << "4 is not 5: the second wait goes on";
  status.set(5);
  drainEvents();
  EXPECT_EQ(resumed, 2);
  EXPECT_EQ(out.text, "ok");
}

TEST(SignalUntilTest, AConditionAlreadyTrueWaitsForNothingAndADestroyedObjectEndsTheWait) {
  ValueSignal<int> ready(7);
  Outcome at;
  auto already = [](ValueSignal<int>* s) -> QCoro::Task<void> {
    co_await signalUntil(s, &ValueSignalBase::changed, [s] { return s->value() == 7; });
  };
  detach(capture(already(&ready), &at), "ready");
  // Checked without draining events: a condition that already holds lets the coroutine run to its
  // end inside the call.
  EXPECT_EQ(at.text, "ok");

  auto doomed = std::make_unique<ValueSignal<int>>();
  Outcome gone;
  auto never = [](ValueSignal<int>* s) -> QCoro::Task<void> {
    // The condition can never hold, so nothing but the object's destruction can end this wait.
    co_await signalUntil(s, &ValueSignalBase::changed, [] { return false; });
  };
  detach(capture(never(doomed.get()), &gone), "never");
  // Leaves an emission undelivered when the object is destroyed on the next line.
  doomed->set(1);
  doomed.reset();
  EXPECT_EQ(gone.text, "ok") << "the wait ends with its object";
  // Delivers whatever the earlier emission left in the queue, which must not disturb the wait that
  // has already ended.
  drainEvents();
  EXPECT_EQ(gone.text, "ok");
}

}  // namespace

}  // namespace kivora
