#pragma once
// `RepoLockGuard`: a held repository lock. Dropping it releases the lock on
// every path out of the task, a thrown error included.
//
// A guard holds one of: a local marker (an owner file inside its claim folder,
// or a shared file) with the marker's heartbeat thread and the flock that shows
// a live holder; a lease on storage without folders; or nothing at all (an
// empty guard, for reads that could not write a marker). The lost flag is set
// when the heartbeat finds that the marker vanished (or the lease was taken
// over) while held: the task must then not publish its result.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/context/engine_context.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {

// A lease held on storage without folders; destroying it releases the lease.
class HeldLease {
 public:
  virtual ~HeldLease() = default;
  virtual bool lost() const = 0;
};

struct HeartbeatState;

class RepoLockGuard {
 public:
  // An empty guard: it holds nothing and releases nothing.
  RepoLockGuard() = default;
  ~RepoLockGuard() { release(); }
  RepoLockGuard(RepoLockGuard&& other) noexcept;
  RepoLockGuard& operator=(RepoLockGuard&& other) noexcept;
  RepoLockGuard(const RepoLockGuard&) = delete;
  RepoLockGuard& operator=(const RepoLockGuard&) = delete;

  // A guard owning the marker file (and its claim folder), whose heartbeat
  // thread ("brightkeeper-repo-lock-heartbeat", a background thread of the
  // context) refreshes the marker every 180 seconds. A thread that cannot be
  // started leaves the guard without one.
  static RepoLockGuard for_marker(context::EngineContext& context, std::filesystem::path marker,
                                  std::optional<std::filesystem::path> claim, platform::File held);
  static RepoLockGuard for_lease(std::unique_ptr<HeldLease> lease);

  bool empty() const { return !marker_ && !lease_; }
  bool lost() const;
  const std::optional<std::filesystem::path>& marker() const { return marker_; }
  const std::optional<std::filesystem::path>& claim() const { return claim_; }
  const HeldLease* lease() const { return lease_.get(); }

  // Keeps `item` alive for as long as the lock is held (dropped after it).
  void attach(std::shared_ptr<const void> item) { attached_.push_back(std::move(item)); }

  // Stops the heartbeat (waiting up to 2 s for it; one that takes longer is
  // left to the context, which joins it), removes the marker and its claim
  // folder (a removal that fails is queued and retried later), releases the
  // lease and drops the attached items. Idempotent.
  void release();

 private:
  context::EngineContext* context_ = nullptr;  // of a marker
  std::optional<std::filesystem::path> marker_;
  std::optional<std::filesystem::path> claim_;
  platform::File held_;
  std::shared_ptr<HeartbeatState> heartbeat_;
  std::optional<context::BackgroundThreads::Handle> heartbeat_thread_;
  std::unique_ptr<HeldLease> lease_;
  std::vector<std::shared_ptr<const void>> attached_;
};

}  // namespace bk::repo_lock
