#include "engine/repo_lock/clock.hpp"

#include <thread>

namespace bk::repo_lock {
namespace {

class RealLockClock final : public LockClock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<LockClock> make_real_lock_clock() { return std::make_shared<RealLockClock>(); }

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::int64_t unix_nanos(std::chrono::system_clock::time_point t) {
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return n < 0 ? 0 : n;
}

ManualLockClock::ManualLockClock(std::chrono::system_clock::time_point wall)
    : wall_(wall), monotonic_(std::chrono::steady_clock::now()) {}

std::chrono::system_clock::time_point ManualLockClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualLockClock::monotonic_now() {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualLockClock::sleep_for(std::chrono::nanoseconds) {
  // Time moves only when the test moves it; the short real pause keeps a
  // thread that waits in a loop from spinning.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ManualLockClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  monotonic_ += duration;
}

void ManualLockClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

}  // namespace bk::repo_lock
