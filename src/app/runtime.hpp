// The task runtime: each task on its own worker thread (desktop scale), counted so
// tests can wait for quiet. The process exits without joining running tasks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvane {

class Runtime {
 public:
  void spawn(std::function<void()> task);
  // Blocks until no task is running (tests, benchmarks).
  void wait_idle();
  int running() const { return running_.load(); }

 private:
  std::atomic<int> running_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
};

}  // namespace corvane
