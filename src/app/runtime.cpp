/*
 * Runs tasks on detached threads; the count drops under the mutex, so wait_idle cannot miss the
 * wake-up between its check and its sleep.
 */
#include "app/runtime.hpp"

#include <thread>

namespace corvane {

void Runtime::spawn(std::function<void()> task) {
  // Counted before the thread starts, so a wait_idle right after spawn already waits for it.
  running_.fetch_add(1);
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mutex_);
    if (running_.fetch_sub(1) == 1) idle_.notify_all();
  }).detach();
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_.load() == 0; });
}

}  // namespace corvane
