/*
 * Runs queued jobs on one lazily started thread, with a mutex guarding the queue, the stop flag
 * and the thread handle.
 */
#include "base/serial_worker.hpp"

#include <utility>

namespace dorv {

SerialWorker::~SerialWorker() { stop(); }

void SerialWorker::post(std::function<void()> job) {
  std::lock_guard const lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
  wake_.notify_one();
}

void SerialWorker::stop() {
  std::thread thread;
  {
    std::lock_guard const lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    // Taken out under the lock but joined outside it, since serve() needs the mutex to see
    // stopping_. A second stop() finds nothing to join.
    thread = std::move(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
}

void SerialWorker::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked so that post() need not wait for the job, and the job itself may post.
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes on this thread, before the next
    lock.lock();
  }
}

}  // namespace dorv
