#pragma once

// The asynchronous runtime shared by every background task (chart reads,
// sign-in, the loopback listener): an Asio io_context served by a
// small pool of worker threads. A task that waits holds no thread.

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace dorv {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 2);
  // Stops, if stop() has not been called.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Not after stop().
  asio::io_context& io() { return *io_; }
  asio::io_context::executor_type executor() { return io_->get_executor(); }

  // Ends the runtime: the workers finish the step they are in and are
  // joined, and every task still waiting is dropped (its frame destroyed)
  // now, while what it refers to still exists. Call it before anything the
  // tasks use goes away. Idempotent; main thread only.
  void stop();

 private:
  std::optional<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

// The thread that owns a caller (the GTK main loop in the application, the
// runner's own loop in dorv-cmd). Results of background work are posted here
// so that they are delivered where the caller expects them.
class OwnerLoop {
 public:
  virtual ~OwnerLoop() = default;
  // Thread-safe; `task` runs later on the owner thread, in posting order.
  virtual void post(std::function<void()> task) = 0;
};

// An owner loop for programs without a GUI loop: the thread that calls
// run_until() runs posted tasks until the condition holds.
class QueueLoop final : public OwnerLoop {
 public:
  QueueLoop();
  ~QueueLoop() override;
  void post(std::function<void()> task) override;
  // Runs posted tasks on the calling thread until `done()` is true after a task.
  void run_until(const std::function<bool()>& done);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dorv
