#pragma once
// The heartbeat of held lock markers: every 180 seconds (on the monotonic or
// the wall clock, whichever gets there first) the holder refreshes its marker,
// so that other computers see it is still at work.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/context/engine_context.hpp"
#include "engine/repo_lock/clock.hpp"

namespace bk::repo_lock {

inline constexpr std::chrono::seconds kHeartbeatInterval{180};

// Shared by a guard and its heartbeat thread (a background thread of the
// engine context: a guard that stops waiting for it leaves it to the context,
// which joins it).
struct HeartbeatState {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  std::atomic<bool> lost{false};
  // When the current interval began (on the lock clock).
  std::chrono::steady_clock::time_point interval_monotonic;
  std::chrono::system_clock::time_point interval_wall;

  // Begins an interval now.
  void start_interval(LockClock& clock);

  void request_stop();
  bool stopping();
};

// Waits until the current interval has passed on the lock clock (looking at
// the stop flag at least every 200 ms of real time), then begins the next one;
// false when stopped.
bool wait_heartbeat_interval(LockClock& clock, HeartbeatState& state);

// The body of a marker's heartbeat thread: refreshes the marker's last-write
// time after each interval. A marker that vanished while its folder is still
// there sets the lost flag (with one line on standard error) and ends the
// thread; other failures are reported once per run of failures and retried.
void run_lock_heartbeat(context::EngineContext& context, const std::filesystem::path& marker, HeartbeatState& state);

// Runs `body` on a background thread of the context, with a stop of the
// context stopping the heartbeat too; nothing when no thread could be started.
std::optional<context::BackgroundThreads::Handle> start_heartbeat_thread(context::EngineContext& context,
                                                                         std::shared_ptr<HeartbeatState> state,
                                                                         std::function<void(HeartbeatState&)> body);

// Stops the heartbeat and waits up to 2 s (real time) for its thread to end;
// one that takes longer is left to the context, which joins it.
void stop_heartbeat(context::EngineContext& context, HeartbeatState& state,
                    std::optional<context::BackgroundThreads::Handle> thread);

}  // namespace bk::repo_lock
