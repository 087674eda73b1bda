#include "engine/context/background_threads.hpp"

#include <system_error>

namespace bk::context {

bool BackgroundThreads::start(Body body) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([body = std::move(body), finished](std::stop_token stop) {
      body(stop);
      finished->store(true, std::memory_order_release);
    });
    threads_.push_back({std::move(thread), std::move(finished)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BackgroundThreads::shutdown() {
  std::vector<Running> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    all.swap(threads_);
  }
  for (auto& running : all) running.thread.request_stop();
  for (auto& running : all) {
    if (running.thread.joinable()) running.thread.join();
  }
}

std::size_t BackgroundThreads::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BackgroundThreads::join_finished() {
  std::erase_if(threads_, [](Running& running) {
    if (!running.finished->load(std::memory_order_acquire)) return false;
    running.thread.join();
    return true;
  });
}

}  // namespace bk::context
