#include "engine/context/background_threads.hpp"

#include <algorithm>
#include <system_error>

namespace bk::context {

std::optional<BackgroundThreads::Handle> BackgroundThreads::start(Body body) {
  std::vector<std::jthread> done;
  std::optional<Handle> started;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    done = take_finished();
    Handle handle = next_++;
    try {
      // The entry goes in first: the body may finish before `start` returns.
      threads_.push_back({handle, std::jthread(), false});
      threads_.back().thread = std::jthread([this, handle, body = std::move(body)](std::stop_token stop) {
        body(stop);
        mark_finished(handle);
      });
      started = handle;
    } catch (const std::system_error&) {
      threads_.pop_back();
    }
  }
  for (auto& thread : done) thread.join();
  return started;
}

bool BackgroundThreads::join_within(Handle handle, std::chrono::milliseconds limit) {
  std::jthread thread;
  {
    std::unique_lock lock(mutex_);
    auto entry = [&] {
      return std::find_if(threads_.begin(), threads_.end(), [&](const Running& r) { return r.handle == handle; });
    };
    bool ready = finished_.wait_for(lock, limit, [&] {
      auto it = entry();
      return it == threads_.end() || it->finished;
    });
    if (!ready) return false;
    auto it = entry();
    if (it == threads_.end()) return true;  // joined by someone else already
    thread = std::move(it->thread);
    threads_.erase(it);
  }
  thread.join();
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

std::vector<std::jthread> BackgroundThreads::take_finished() {
  std::vector<std::jthread> done;
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->finished) {
      done.push_back(std::move(it->thread));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

void BackgroundThreads::mark_finished(Handle handle) {
  {
    std::lock_guard lock(mutex_);
    for (auto& running : threads_) {
      if (running.handle == handle) running.finished = true;
    }
  }
  finished_.notify_all();
}

}  // namespace bk::context
