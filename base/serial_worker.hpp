#pragma once

// One thread that runs jobs one at a time, in the order they were queued: for
// work that may wait (a lock held by another process, a disk sync, a keyring
// prompt) and must not overlap with itself, kept off the thread that queues it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dorv {

class SerialWorker {
 public:
  SerialWorker() = default;
  // Stops, if stop() has not been called.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Thread-safe. The thread starts with the first job. After stop() the job
  // is dropped unrun.
  void post(std::function<void()> job);

  // Lets the job in progress finish, drops the queued ones and joins the
  // thread. Idempotent; not from a job.
  void stop();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorv
