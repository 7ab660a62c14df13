#pragma once
// The one thread that touches an update's files on the disk: measuring,
// opening, emptying, writing each piece, closing, renaming and removing. The
// window's thread only hands the work over, because a write that lands on
// pages the system must first find can hold its caller for tens of
// milliseconds. Jobs run one at a time in the order they were given, so a
// job on a file always sees what every earlier job left on the disk: a
// download that follows a cancelled one measures what is really there.
#include <QFuture>
#include <QPromise>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kivora {

class UpdateFileWorker {
 public:
  UpdateFileWorker();
  // Runs every job still queued, then ends the thread: a job given is a job
  // done, so no future of this worker is left without its result.
  ~UpdateFileWorker();
  UpdateFileWorker(const UpdateFileWorker&) = delete;
  UpdateFileWorker& operator=(const UpdateFileWorker&) = delete;

  // Queues `job` (which must not throw); the future settles once it ran.
  template <typename F>
  QFuture<std::invoke_result_t<F>> run(F job) {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    post([promise, job = std::move(job)]() mutable {
      if constexpr (std::is_void_v<R>)
        job();
      else
        promise->addResult(job());
      promise->finish();
    });
    return future;
  }

  // Queues `job` without a result.
  void post(std::function<void()> job);

  // Jobs queued or under way.
  int pending() const;

 private:
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  int running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kivora
