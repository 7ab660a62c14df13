/*
 * Runs queued jobs one by one on its own thread. Callers append under the mutex and wake the loop,
 * which runs each job with the mutex released, so a slow job never holds up post() or pending().
 */
#include "services/desktop/update_file_worker.h"

#include <QDebug>
#include <exception>
#include <pthread.h>

namespace kivora {

UpdateFileWorker::UpdateFileWorker() : thread_([this] { loop(); }) {}

UpdateFileWorker::~UpdateFileWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void UpdateFileWorker::post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

int UpdateFileWorker::pending() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(jobs_.size()) + running_;
}

void UpdateFileWorker::loop() {
  // Named, so a per-thread profile tells the disk's time from the window's.
  pthread_setname_np(pthread_self(), "update-files");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Jobs left at shutdown still run: the thread ends only when it wakes to an empty queue.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the pop, so pending() never misses the job in hand: two queued
    // and one running give 3.
    running_ = 1;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      qWarning().noquote() << "Kivora: an update file job failed:" << e.what();
    } catch (...) {
      qWarning().noquote() << "Kivora: an update file job failed";
    }
    // The job's captures (buffers, promises) go before the next job starts.
    job = nullptr;
    lock.lock();
    running_ = 0;
  }
}

}  // namespace kivora
