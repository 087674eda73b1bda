#pragma once
// The repository lock on storage without folders whose conditional writes
// were proven: markers under "locks/" in the three modes.
//
//   shared     conflicts with a live exclusive marker
//   writer     conflicts with a live writer or exclusive marker
//   exclusive  conflicts with every live marker
//
// Each claimant writes its own marker first, confirms it, and then looks again
// at the markers that exclude it, so that of two tasks starting together at
// least one sees the other. A failure after the marker was written releases it.

#include <memory>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/guard.hpp"
#include "engine/repo_lock/records.hpp"
#include "engine/repo_lock/remote_lease.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

// The lock in `mode`. On a back end without both conditional writes a shared
// request gets a guard without a marker and the other modes the refusal;
// nothing is written either way.
Result<RepoLockGuard> acquire_remote_repository_lock(const store::RepoStore& store, LockMode mode,
                                                     std::string_view operation);

// The writer lease for `lease` (built by `new_lease_info` with mode "writer").
Result<std::unique_ptr<RemoteLease>> acquire_remote_writer_lease(const store::RepoStore& store,
                                                                 const LeaseInfo& lease);

// The shared lease of restore-type reading: refused only by an active
// exclusive lease (`inspect_lock_marker`).
Result<RepoLockGuard> acquire_remote_read_lease(const store::RepoStore& store, std::string_view operation);

// For reads that may not write a lease: an empty guard unless an exclusive
// lease is active (then its conflict).
Result<RepoLockGuard> inspect_remote_read_conflict(const store::RepoStore& store);

// Registers an owner token as being taken for as long as it lives, so that no
// examination in this process takes the fresh marker for a leftover.
class AcquiringOwner {
 public:
  AcquiringOwner(context::EngineContext& context, std::string owner);
  ~AcquiringOwner();
  AcquiringOwner(const AcquiringOwner&) = delete;
  AcquiringOwner& operator=(const AcquiringOwner&) = delete;

 private:
  context::EngineContext& context_;
  std::string owner_;
};

}  // namespace bk::repo_lock
