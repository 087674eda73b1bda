#include "engine/repo_lock/heartbeat.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/local_release.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "platform/thread_name.hpp"

namespace bk::repo_lock {

using namespace std::chrono;

void HeartbeatState::request_stop() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
}

bool HeartbeatState::stopping() {
  std::lock_guard lock(mutex);
  return stop;
}

void HeartbeatState::start_interval(LockClock& clock) {
  std::lock_guard lock(mutex);
  interval_monotonic = clock.monotonic_now();
  interval_wall = clock.wall_now();
}

bool wait_heartbeat_interval(LockClock& clock, HeartbeatState& state) {
  steady_clock::time_point start_monotonic;
  system_clock::time_point start_wall;
  {
    std::lock_guard lock(state.mutex);
    start_monotonic = state.interval_monotonic;
    start_wall = state.interval_wall;
  }
  for (;;) {
    {
      std::unique_lock lock(state.mutex);
      if (state.changed.wait_for(lock, milliseconds(200), [&] { return state.stop; })) return false;
    }
    auto wall = clock.wall_now();
    bool due = clock.monotonic_now() - start_monotonic >= kHeartbeatInterval ||
               (wall >= start_wall && wall - start_wall >= kHeartbeatInterval);
    if (due) {
      state.start_interval(clock);
      return true;
    }
  }
}

std::optional<context::BackgroundThreads::Handle> start_heartbeat_thread(context::EngineContext& context,
                                                                         std::shared_ptr<HeartbeatState> state,
                                                                         std::function<void(HeartbeatState&)> body) {
  return context.threads().start([state, body = std::move(body)](std::stop_token stop) {
    std::stop_callback on_stop(stop, [&state] { state->request_stop(); });
    body(*state);
  });
}

void stop_heartbeat(context::EngineContext& context, HeartbeatState& state,
                    std::optional<context::BackgroundThreads::Handle> thread) {
  state.request_stop();
  if (thread) (void)context.threads().join_within(*thread, seconds(2));
}

void run_lock_heartbeat(context::EngineContext& context, const std::filesystem::path& marker, HeartbeatState& state) {
  platform::name_current_thread("brightkeeper-repo-lock-heartbeat");
  LockClock& clock = lock_clock(context);
  bool failing = false;
  while (wait_heartbeat_interval(clock, state)) {
    auto refreshed = guarded_touch_file(context, marker, clock.wall_now());
    if (refreshed) {
      failing = false;
      continue;
    }
    if (lock_marker_disappeared(context, refreshed.error(), marker)) {
      if (!state.stopping()) {
        std::fputs(fmt::format("BrightKeeper repository-lock marker {} disappeared while held; this task will not "
                               "publish.\n",
                               marker.string())
                       .c_str(),
                   stderr);
        state.lost.store(true);
      }
      break;
    }
    if (!failing) {
      std::fputs(fmt::format("BrightKeeper repository-lock heartbeat could not refresh {}: {}. The live owner pid "
                             "still prevents automatic reclaim.\n",
                             marker.string(), refreshed.error().to_string())
                     .c_str(),
                 stderr);
    }
    failing = true;
  }
}

}  // namespace bk::repo_lock
