#include "engine/repo_lock/lease_registry.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/repo_lock/local_release.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "platform/file_system.hpp"
#include "platform/thread_name.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

using TokenTable = LockRegistries::TokenTable;
using ReleaseQueue = LockRegistries::ReleaseQueue;

LockRegistries& registries(context::EngineContext& context) { return lock_services(context).registries; }
ReleaseQueue& release_queue(context::EngineContext& context) { return registries(context).releases; }

void add(TokenTable& table, std::string_view t) {
  std::lock_guard lock(table.mutex);
  table.tokens.emplace(t);
}
void remove(TokenTable& table, std::string_view t) {
  std::lock_guard lock(table.mutex);
  if (auto it = table.tokens.find(t); it != table.tokens.end()) table.tokens.erase(it);
}
bool contains(TokenTable& table, std::string_view t) {
  std::lock_guard lock(table.mutex);
  return table.tokens.find(t) != table.tokens.end();
}

// True when `path` lies below `folder`, compared component by component.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

using platform::exists_no_follow;

// `path` relative to its nearest ancestor named "locks", appended to `folder`.
std::optional<fs::path> retarget(const fs::path& path, const fs::path& folder) {
  for (fs::path ancestor = path.parent_path(); !ancestor.empty() && ancestor != ancestor.root_path();
       ancestor = ancestor.parent_path()) {
    if (ancestor.filename() == "locks") return folder / path.lexically_relative(ancestor);
  }
  return std::nullopt;
}

bool attempt(context::EngineContext& context, PendingLockRelease& job) {
  if (auto* local = std::get_if<LocalLockRelease>(&job)) {
    return remove_local_lock_marker(context, local->marker, local->claim) != LocalReleaseOutcome::Failed;
  }
  auto& remote = std::get<RemoteLockRelease>(job);
  return !remote.attempt || remote.attempt() == ReleaseAttempt::Done;
}

// Waits `pause` on the lock clock in steps of at most 100 ms, so that a
// shutdown of the context is seen soon; false when it was.
bool cleanup_pause(LockClock& clock, std::chrono::milliseconds pause, const std::stop_token& stop) {
  constexpr std::chrono::milliseconds kStep{100};
  for (auto left = pause; left > std::chrono::milliseconds(0); left -= kStep) {
    if (stop.stop_requested()) return false;
    clock.sleep_for(std::min(left, kStep));
  }
  return !stop.stop_requested();
}

void cleanup_thread_body(context::EngineContext& context, const std::stop_token& stop) {
  platform::name_current_thread("brightkeeper-repo-lock-cleanup");
  std::chrono::milliseconds pause = std::chrono::seconds(5);
  ReleaseQueue& q = release_queue(context);
  for (;;) {
    if (!cleanup_pause(lock_clock(context), pause, stop)) {
      std::lock_guard lock(q.mutex);
      q.running = false;
      return;
    }
    std::vector<PendingLockRelease> jobs;
    {
      std::lock_guard lock(q.mutex);
      jobs.swap(q.jobs);
    }
    std::vector<PendingLockRelease> failed;
    for (auto& job : jobs) {
      if (!attempt(context, job)) failed.push_back(std::move(job));
    }
    std::lock_guard lock(q.mutex);
    for (auto& job : failed) q.jobs.push_back(std::move(job));
    if (q.jobs.empty()) {
      q.running = false;
      return;
    }
    pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(180));
  }
}

}  // namespace

std::string register_held_lease_owner(context::EngineContext& context, std::string_view owner) {
  add(registries(context).held_owners, owner);
  return std::string(owner);
}
void unregister_held_lease_owner(context::EngineContext& context, std::string_view owner) {
  remove(registries(context).held_owners, owner);
}
bool is_held_lease_owner(context::EngineContext& context, std::string_view owner) {
  return contains(registries(context).held_owners, owner);
}

void register_acquiring_owner(context::EngineContext& context, std::string_view owner) {
  add(registries(context).acquiring_owners, owner);
}
void unregister_acquiring_owner(context::EngineContext& context, std::string_view owner) {
  remove(registries(context).acquiring_owners, owner);
}
bool is_acquiring_owner(context::EngineContext& context, std::string_view owner) {
  return contains(registries(context).acquiring_owners, owner);
}

std::uint64_t register_lease_heartbeat(context::EngineContext& context, LeaseHeartbeatEntry entry) {
  LockRegistries::Heartbeats& r = registries(context).heartbeats;
  std::uint64_t sequence = r.next.fetch_add(1);
  std::lock_guard lock(r.mutex);
  r.entries.emplace_back(sequence, std::move(entry));
  return sequence;
}

void unregister_lease_heartbeat(context::EngineContext& context, std::uint64_t sequence) {
  LockRegistries::Heartbeats& r = registries(context).heartbeats;
  std::lock_guard lock(r.mutex);
  std::erase_if(r.entries, [sequence](const auto& e) { return e.first == sequence; });
}

bool is_lease_token_renewed(context::EngineContext& context, std::string_view owner) {
  LockRegistries::Heartbeats& r = registries(context).heartbeats;
  std::lock_guard lock(r.mutex);
  return std::any_of(r.entries.begin(), r.entries.end(), [owner](const auto& e) { return e.second.owner == owner; });
}

void queue_lock_releases(context::EngineContext& context, std::vector<PendingLockRelease> releases) {
  ReleaseQueue& q = release_queue(context);
  std::lock_guard lock(q.mutex);
  for (auto& job : releases) q.jobs.push_back(std::move(job));
  if (q.running || q.jobs.empty()) return;
  q.running =
      context.threads().start([&context](std::stop_token stop) { cleanup_thread_body(context, stop); }).has_value();
  if (q.running) q.threads_started.fetch_add(1);
}

bool has_pending_release(context::EngineContext& context, std::string_view owner) {
  ReleaseQueue& q = release_queue(context);
  std::lock_guard lock(q.mutex);
  return std::any_of(q.jobs.begin(), q.jobs.end(), [owner](const PendingLockRelease& job) {
    const auto* remote = std::get_if<RemoteLockRelease>(&job);
    return remote && remote->owner == owner;
  });
}

void forget_pending_release(context::EngineContext& context, std::string_view owner) {
  ReleaseQueue& q = release_queue(context);
  std::lock_guard lock(q.mutex);
  std::erase_if(q.jobs, [owner](const PendingLockRelease& job) {
    const auto* remote = std::get_if<RemoteLockRelease>(&job);
    return remote && remote->owner == owner;
  });
}

void retry_pending_lock_releases(context::EngineContext& context, const fs::path& lock_folder) {
  ReleaseQueue& q = release_queue(context);
  std::vector<LocalLockRelease> mine;
  {
    std::lock_guard lock(q.mutex);
    for (auto it = q.jobs.begin(); it != q.jobs.end();) {
      const auto* local = std::get_if<LocalLockRelease>(&*it);
      if (local && lies_under(local->marker, lock_folder)) {
        mine.push_back(*local);
        it = q.jobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<PendingLockRelease> failed;
  for (auto& job : mine) {
    if (remove_local_lock_marker(context, job.marker, job.claim) == LocalReleaseOutcome::Failed) {
      failed.emplace_back(job);
    }
  }
  if (!failed.empty()) {
    std::lock_guard lock(q.mutex);
    for (auto& job : failed) q.jobs.push_back(std::move(job));
  }
}

void rebase_pending_releases(context::EngineContext& context, const fs::path& new_lock_folder) {
  ReleaseQueue& q = release_queue(context);
  std::vector<PendingLockRelease> moved;
  {
    std::lock_guard lock(q.mutex);
    for (auto& job : q.jobs) {
      auto* local = std::get_if<LocalLockRelease>(&job);
      if (!local || lies_under(local->marker, new_lock_folder)) continue;
      if (!is_token_named_marker(local->marker.filename().string())) continue;
      auto target = retarget(local->marker, new_lock_folder);
      if (!target || !exists_no_follow(*target, context.file_system())) continue;
      local->marker = *target;
      if (local->claim) local->claim = retarget(*local->claim, new_lock_folder);
    }
    std::vector<PendingLockRelease> rest;
    for (auto& job : q.jobs) {
      auto* local = std::get_if<LocalLockRelease>(&job);
      if (local && lies_under(local->marker, new_lock_folder)) {
        moved.push_back(std::move(job));
      } else {
        rest.push_back(std::move(job));
      }
    }
    q.jobs = std::move(rest);
  }
  queue_lock_releases(context, std::move(moved));
}

std::size_t pending_release_count(context::EngineContext& context) {
  ReleaseQueue& q = release_queue(context);
  std::lock_guard lock(q.mutex);
  return q.jobs.size();
}

std::uint64_t cleanup_threads_started(context::EngineContext& context) {
  return release_queue(context).threads_started.load();
}

std::vector<PendingLockRelease> pending_releases_snapshot(context::EngineContext& context) {
  ReleaseQueue& q = release_queue(context);
  std::lock_guard lock(q.mutex);
  return q.jobs;
}

bool is_token_named_marker(std::string_view name) {
  if (!name.ends_with(".lock")) return false;
  for (std::string_view prefix : {std::string_view("shared-"), std::string_view("owner-")}) {
    if (name.starts_with(prefix) && name.size() > prefix.size() + 5) return true;
  }
  return false;
}

}  // namespace bk::repo_lock
