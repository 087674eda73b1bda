#pragma once
// The tables of the lock code, kept in the engine context (one per program, so
// they speak for this process): the owner tokens of the leases its tasks hold
// or are taking, the leases whose markers they keep renewing, and the queue of
// lock releases that failed and are retried later.
// Each table has its own mutex, held only for one table operation and never
// across I/O; a failure in another thread never leaves a table unusable.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/context/engine_context.hpp"

namespace bk::repo_lock {

// Leases the context's tasks hold (a token is registered when a lease is
// taken and removed when it ends).
std::string register_held_lease_owner(context::EngineContext& context, std::string_view owner);
void unregister_held_lease_owner(context::EngineContext& context, std::string_view owner);
bool is_held_lease_owner(context::EngineContext& context, std::string_view owner);

// Owner tokens of leases the context's tasks are in the middle of taking.
void register_acquiring_owner(context::EngineContext& context, std::string_view owner);
void unregister_acquiring_owner(context::EngineContext& context, std::string_view owner);
bool is_acquiring_owner(context::EngineContext& context, std::string_view owner);

// Leases whose markers the context's tasks keep renewing.
struct LeaseHeartbeatEntry {
  std::optional<std::filesystem::path> lock_folder;  // for repositories on a local disk
  std::string key;                                    // the marker's key
  std::string owner;                                  // the lease's owner token
};
// Adds the entry and answers its sequence number (consecutive from 0).
std::uint64_t register_lease_heartbeat(context::EngineContext& context, LeaseHeartbeatEntry entry);
void unregister_lease_heartbeat(context::EngineContext& context, std::uint64_t sequence);
// True when a registered lease carries exactly this owner token.
bool is_lease_token_renewed(context::EngineContext& context, std::string_view owner);
// A lease of this process whose token is neither held, being taken, nor
// renewed is a leftover of this process.
inline bool lease_owner_active(context::EngineContext& context, std::string_view owner) {
  return is_lease_token_renewed(context, owner);
}

// A release that could not be completed when its lock was dropped.
struct LocalLockRelease {
  std::filesystem::path marker;                // the lock file
  std::optional<std::filesystem::path> claim;  // its claim folder, when it has one
};
enum class ReleaseAttempt : std::uint8_t { Done, Again };
struct RemoteLockRelease {
  std::string owner;  // the owner token of the marker content this process wrote
  std::string key;
  std::function<ReleaseAttempt()> attempt;  // one try at releasing the marker
};
using PendingLockRelease = std::variant<LocalLockRelease, RemoteLockRelease>;

// Appends to the queue and makes sure the cleanup thread
// ("brightkeeper-repo-lock-cleanup", one of the context's background threads)
// runs. It retries every queued release after 5 s, then after 10, 20, 40, 80,
// 160 and 180 s each time, until the queue is empty or the context shuts down.
void queue_lock_releases(context::EngineContext& context, std::vector<PendingLockRelease> releases);
// While a release of an owner's marker is queued, that marker counts as released.
bool has_pending_release(context::EngineContext& context, std::string_view owner);
// Drops the queued remote releases of an owner (after its marker was replaced
// by a new holder's, so that a late retry cannot remove the new marker).
void forget_pending_release(context::EngineContext& context, std::string_view owner);
// Retries now every queued local release whose lock file lies in `lock_folder`;
// drops those that succeed or whose marker vanished.
void retry_pending_lock_releases(context::EngineContext& context, const std::filesystem::path& lock_folder);
// After a repository moved to another folder: queued local releases of
// markers named after their owner token ("shared-" or "owner-" … ".lock")
// are retargeted to the same place below `new_lock_folder` when a file exists
// there, and queued again. Markers with fixed names are never retargeted: at
// the new place such a name belongs to whoever holds that lock now.
void rebase_pending_releases(context::EngineContext& context, const std::filesystem::path& new_lock_folder);

// Tests: the number of local and remote releases queued, and how many cleanup
// threads were started.
std::size_t pending_release_count(context::EngineContext& context);
std::uint64_t cleanup_threads_started(context::EngineContext& context);
std::vector<PendingLockRelease> pending_releases_snapshot(context::EngineContext& context);

// True for a name the lock code builds from a fresh owner token.
bool is_token_named_marker(std::string_view name);

// The tables themselves (the lock services of the context hold them).
struct LockRegistries {
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct TokenTable {
    std::mutex mutex;
    std::unordered_set<std::string, StringHash, std::equal_to<>> tokens;
  };
  struct Heartbeats {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, LeaseHeartbeatEntry>> entries;
    std::atomic<std::uint64_t> next{0};
  };
  struct ReleaseQueue {
    std::mutex mutex;
    std::vector<PendingLockRelease> jobs;
    bool running = false;
    std::atomic<std::uint64_t> threads_started{0};
  };

  TokenTable held_owners;
  TokenTable acquiring_owners;
  Heartbeats heartbeats;
  ReleaseQueue releases;
};

}  // namespace bk::repo_lock
