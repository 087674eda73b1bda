#pragma once
// The clock of the lock code: the wall clock (lock records, ages, marker
// times), the monotonic clock (how long this process has watched something)
// and the waits of the lock code's own timing (retry pauses, the wait before an
// exclusive claimant on a network drive looks again). The engine context holds
// the one clock its lock code uses (`lock_clock` of lock_services.hpp); tests
// give it a manual clock so that no test waits for the lock code's real times.
// Short polling steps (a heartbeat looking at its stop flag) always use real
// time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace bk::repo_lock {

class LockClock {
 public:
  virtual ~LockClock() = default;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // Waits `duration` of this clock's time.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The system's clocks and real waits.
std::shared_ptr<LockClock> make_real_lock_clock();

// Whole seconds since 1970 of a wall time (0 before 1970).
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);
// Nanoseconds since 1970 of a wall time (0 before 1970).
std::int64_t unix_nanos(std::chrono::system_clock::time_point t);

// A clock that moves only when told to: `advance` moves both times forward at
// once, `set_wall` moves the wall clock alone (either way). Its waits take no
// time (`sleep_for` pauses 1 ms of real time and moves nothing), so that a
// background thread's waits never move the time a test is watching.
class ManualLockClock final : public LockClock {
 public:
  explicit ManualLockClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::now());
  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point monotonic_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  void advance(std::chrono::nanoseconds duration);
  void set_wall(std::chrono::system_clock::time_point wall);

 private:
  std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point monotonic_;
};

}  // namespace bk::repo_lock
