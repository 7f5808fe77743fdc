/*
 * Serves an Asio context from a pool of threads, and separately offers a queue whose tasks run on
 * whichever thread calls run_until().
 */
#include "base/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace dorv {

Runtime::Runtime(unsigned threads) {
  io_.emplace();
  // Without this guard run() would return as soon as the context had no work left, and the worker
  // would end.
  work_.emplace(asio::make_work_guard(*io_));
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { io_->run(); });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  if (!io_) return;
  work_.reset();
  io_->stop();
  // Joined before io_.reset(), because a worker may still be inside run() on that context.
  for (auto& t : threads_) t.join();
  threads_.clear();
  io_.reset();
}

struct QueueLoop::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
};

QueueLoop::QueueLoop() : state_(std::make_unique<State>()) {}
QueueLoop::~QueueLoop() = default;

void QueueLoop::post(std::function<void()> task) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->ready.notify_one();
}

// The condition is tested only between tasks, so whatever makes it true must also post a task to
// wake the wait.
void QueueLoop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(state_->mutex);
      state_->ready.wait(lock, [this] { return !state_->tasks.empty(); });
      task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
    }
    task();
  }
}

}  // namespace dorv
