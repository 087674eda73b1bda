#include "engine/repo_lock/remote_lease.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "platform/thread_name.hpp"

namespace bk::repo_lock {
namespace {

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

void run_lease_heartbeat(const store::RepoStore& store, const std::string& key, const std::string& owner,
                         HeartbeatState& state) {
  platform::name_current_thread("brightkeeper-repo-lease");
  LockClock& clock = lock_clock(store.context());
  bool failing = false;
  while (wait_heartbeat_interval(clock, state)) {
    auto renewed = renew_remote_lock_marker(store, key, owner, unix_seconds(clock.wall_now()));
    if (!renewed) {
      if (!failing) {
        say(fmt::format("BrightKeeper remote repository lease heartbeat for {} failed: {}. Lease age is not takeover "
                        "authority for writers.",
                        key, renewed.error().to_string()));
      }
      failing = true;
      continue;
    }
    if (*renewed == RenewOutcome::Renewed) {
      failing = false;
      continue;
    }
    if (!state.stopping()) {
      say(fmt::format(
          "BrightKeeper remote repository lease {} was released or taken over while held; this task will not publish.",
          key));
      state.lost.store(true);
    }
    break;
  }
}

}  // namespace

store::RepoStore lease_store(store::RepoStore store) {
  store.operation_control.reset();
  return store;
}

RemoteLease::RemoteLease(store::RepoStore store, std::optional<std::string> key, std::string owner)
    : store_(lease_store(std::move(store))), key_(std::move(key)), owner_(std::move(owner)) {
  if (key_) register_held_lease_owner(store_.context(), owner_);
  state_->start_interval(lock_clock(store_.context()));
}

RemoteLease::~RemoteLease() { release(); }

void RemoteLease::start_heartbeat() {
  if (!key_ || heartbeat_entry_) return;
  context::EngineContext& context = store_.context();
  heartbeat_entry_ = register_lease_heartbeat(context, {std::nullopt, *key_, owner_});
  heartbeat_thread_ =
      start_heartbeat_thread(context, state_, [store = store_, key = *key_, owner = owner_](HeartbeatState& state) {
        run_lease_heartbeat(store, key, owner, state);
      });
}

void RemoteLease::release() {
  context::EngineContext& context = store_.context();
  stop_heartbeat(context, *state_, heartbeat_thread_);
  heartbeat_thread_.reset();
  if (key_) {
    std::optional<std::string> last_error;
    bool changed = false;
    bool done = false;
    for (int attempt = 0; attempt < 4 && !done; ++attempt) {
      if (attempt > 0) lock_clock(context).sleep_for(std::chrono::milliseconds(250) * (1 << attempt));
      auto released = release_remote_lock_marker(store_, *key_, owner_);
      if (!released) {
        last_error = released.error().to_string();
        changed = false;
      } else if (*released == MarkerReleaseOutcome::Released) {
        done = true;
      } else {
        last_error.reset();
        changed = true;
      }
    }
    if (!done) {
      if (changed || !last_error) {
        say(fmt::format("BrightKeeper could not release remote repository lease {} because it kept changing. It "
                        "keeps trying in the background.",
                        *key_));
      } else {
        say(fmt::format("BrightKeeper could not release remote repository lease {}: {}. It keeps trying in the "
                        "background.",
                        *key_, *last_error));
      }
      queue_lock_releases(context, {RemoteLockRelease{owner_, *key_, [store = store_, key = *key_, owner = owner_] {
                                                        auto r = release_remote_lock_marker(store, key, owner);
                                                        return r && *r == MarkerReleaseOutcome::Released
                                                                   ? ReleaseAttempt::Done
                                                                   : ReleaseAttempt::Again;
                                                      }}});
    }
    unregister_held_lease_owner(context, owner_);
  }
  if (heartbeat_entry_) unregister_lease_heartbeat(context, *heartbeat_entry_);
  heartbeat_entry_.reset();
  key_.reset();
}

}  // namespace bk::repo_lock
