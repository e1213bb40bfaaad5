#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

namespace kestrum {

// One run of `run` shared by every caller that asks while it is under way; a
// caller that comes after it finished starts a fresh run, so an answer is
// never older than the call that asked for it. Each run has a thread of its
// own, so a caller can hold the answer to come without waiting for it. The
// answer lives as long as a future that holds it: a reference read through a
// temporary dangles once a later caller starts the next run.
template <typename T>
class SharedRun {
 public:
  explicit SharedRun(std::function<T()> run) : run_(std::move(run)) {}

  std::shared_future<T> get() {
    std::lock_guard lock(mutex_);
    if (!current_.valid() || current_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      current_ = std::async(std::launch::async, run_).share();
    return current_;
  }

 private:
  std::function<T()> run_;
  std::mutex mutex_;
  std::shared_future<T> current_;
};

}  // namespace kestrum
