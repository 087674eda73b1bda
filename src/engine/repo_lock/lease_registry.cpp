#include "engine/repo_lock/lease_registry.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "engine/repo_lock/clock.hpp"
#include "engine/repo_lock/local_release.hpp"
#include "platform/file_system.hpp"
#include "platform/thread_name.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TokenSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

struct TokenTable {
  std::mutex mutex;
  TokenSet tokens;

  void add(std::string_view t) {
    std::lock_guard lock(mutex);
    tokens.emplace(t);
  }
  void remove(std::string_view t) {
    std::lock_guard lock(mutex);
    if (auto it = tokens.find(t); it != tokens.end()) tokens.erase(it);
  }
  bool contains(std::string_view t) {
    std::lock_guard lock(mutex);
    return tokens.find(t) != tokens.end();
  }
};

TokenTable& held_owners() {
  static TokenTable t;
  return t;
}
TokenTable& acquiring_owners() {
  static TokenTable t;
  return t;
}

struct HeartbeatRegistry {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, LeaseHeartbeatEntry>> entries;
  std::atomic<std::uint64_t> next{0};
};
HeartbeatRegistry& heartbeats() {
  static HeartbeatRegistry r;
  return r;
}

struct ReleaseQueue {
  std::mutex mutex;
  std::vector<PendingLockRelease> jobs;
  bool running = false;
  std::atomic<std::uint64_t> threads_started{0};
};
ReleaseQueue& release_queue() {
  static ReleaseQueue q;
  return q;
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

bool attempt(PendingLockRelease& job) {
  if (auto* local = std::get_if<LocalLockRelease>(&job)) {
    return remove_local_lock_marker(local->marker, local->claim) != LocalReleaseOutcome::Failed;
  }
  auto& remote = std::get<RemoteLockRelease>(job);
  return !remote.attempt || remote.attempt() == ReleaseAttempt::Done;
}

// Waits `pause` on the lock clock in steps of at most a second, asking for the
// clock in use at each step.
void cleanup_pause(std::chrono::seconds pause) {
  for (auto left = pause; left > std::chrono::seconds(0); left -= std::chrono::seconds(1)) {
    lock_clock()->sleep_for(std::min(left, std::chrono::seconds(1)));
  }
}

void cleanup_thread_body() {
  platform::name_current_thread("brightkeeper-repo-lock-cleanup");
  auto pause = std::chrono::seconds(5);
  ReleaseQueue& q = release_queue();
  for (;;) {
    cleanup_pause(pause);
    std::vector<PendingLockRelease> jobs;
    {
      std::lock_guard lock(q.mutex);
      jobs.swap(q.jobs);
    }
    std::vector<PendingLockRelease> failed;
    for (auto& job : jobs) {
      if (!attempt(job)) failed.push_back(std::move(job));
    }
    std::lock_guard lock(q.mutex);
    for (auto& job : failed) q.jobs.push_back(std::move(job));
    if (q.jobs.empty()) {
      q.running = false;
      return;
    }
    pause = std::min<std::chrono::seconds>(pause * 2, std::chrono::seconds(180));
  }
}

}  // namespace

std::string register_held_lease_owner(std::string_view owner) {
  held_owners().add(owner);
  return std::string(owner);
}
void unregister_held_lease_owner(std::string_view owner) { held_owners().remove(owner); }
bool is_held_lease_owner(std::string_view owner) { return held_owners().contains(owner); }

void register_acquiring_owner(std::string_view owner) { acquiring_owners().add(owner); }
void unregister_acquiring_owner(std::string_view owner) { acquiring_owners().remove(owner); }
bool is_acquiring_owner(std::string_view owner) { return acquiring_owners().contains(owner); }

std::uint64_t register_lease_heartbeat(LeaseHeartbeatEntry entry) {
  HeartbeatRegistry& r = heartbeats();
  std::uint64_t sequence = r.next.fetch_add(1);
  std::lock_guard lock(r.mutex);
  r.entries.emplace_back(sequence, std::move(entry));
  return sequence;
}

void unregister_lease_heartbeat(std::uint64_t sequence) {
  HeartbeatRegistry& r = heartbeats();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.entries, [sequence](const auto& e) { return e.first == sequence; });
}

bool is_lease_token_renewed(std::string_view owner) {
  HeartbeatRegistry& r = heartbeats();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.entries.begin(), r.entries.end(), [owner](const auto& e) { return e.second.owner == owner; });
}

void queue_lock_releases(std::vector<PendingLockRelease> releases) {
  ReleaseQueue& q = release_queue();
  std::lock_guard lock(q.mutex);
  for (auto& job : releases) q.jobs.push_back(std::move(job));
  if (q.running || q.jobs.empty()) return;
  q.running = true;
  try {
    std::thread(cleanup_thread_body).detach();
    q.threads_started.fetch_add(1);
  } catch (const std::system_error&) {
    q.running = false;
  }
}

bool has_pending_release(std::string_view owner) {
  ReleaseQueue& q = release_queue();
  std::lock_guard lock(q.mutex);
  return std::any_of(q.jobs.begin(), q.jobs.end(), [owner](const PendingLockRelease& job) {
    const auto* remote = std::get_if<RemoteLockRelease>(&job);
    return remote && remote->owner == owner;
  });
}

void forget_pending_release(std::string_view owner) {
  ReleaseQueue& q = release_queue();
  std::lock_guard lock(q.mutex);
  std::erase_if(q.jobs, [owner](const PendingLockRelease& job) {
    const auto* remote = std::get_if<RemoteLockRelease>(&job);
    return remote && remote->owner == owner;
  });
}

void retry_pending_lock_releases(const fs::path& lock_folder) {
  ReleaseQueue& q = release_queue();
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
    if (remove_local_lock_marker(job.marker, job.claim) == LocalReleaseOutcome::Failed) failed.emplace_back(job);
  }
  if (!failed.empty()) {
    std::lock_guard lock(q.mutex);
    for (auto& job : failed) q.jobs.push_back(std::move(job));
  }
}

void rebase_pending_releases(const fs::path& new_lock_folder) {
  ReleaseQueue& q = release_queue();
  std::vector<PendingLockRelease> moved;
  {
    std::lock_guard lock(q.mutex);
    for (auto& job : q.jobs) {
      auto* local = std::get_if<LocalLockRelease>(&job);
      if (!local || lies_under(local->marker, new_lock_folder)) continue;
      if (!is_token_named_marker(local->marker.filename().string())) continue;
      auto target = retarget(local->marker, new_lock_folder);
      if (!target || !exists_no_follow(*target)) continue;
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
  queue_lock_releases(std::move(moved));
}

std::size_t pending_release_count() {
  ReleaseQueue& q = release_queue();
  std::lock_guard lock(q.mutex);
  return q.jobs.size();
}

std::uint64_t cleanup_threads_started() { return release_queue().threads_started.load(); }

std::vector<PendingLockRelease> pending_releases_snapshot() {
  ReleaseQueue& q = release_queue();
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
