#pragma once
// A held lease on storage without folders. While it lives, its heartbeat
// thread ("brightkeeper-repo-lease", a background thread of the store view's
// engine context) renews the marker's `acquired_epoch` every 180 seconds and
// notices when the marker was released or taken over (the lost flag: the task
// must not publish). Destroying it releases the marker: the heartbeat stops,
// then up to four attempts (waiting 0.5, 1 and 2 s between them) tombstone it,
// and a release that still fails is handed to the context's cleanup thread,
// which keeps trying. A heartbeat that does not stop within 2 s is left to the
// context, which joins it.

#include <memory>
#include <optional>
#include <string>

#include "engine/repo_lock/guard.hpp"
#include "engine/repo_lock/heartbeat.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

class RemoteLease final : public HeldLease {
 public:
  // A lease of `owner` on `key` (none for a lease without a marker). The
  // owner token is registered as held until the lease ends.
  RemoteLease(store::RepoStore store, std::optional<std::string> key, std::string owner);
  ~RemoteLease() override;
  RemoteLease(const RemoteLease&) = delete;
  RemoteLease& operator=(const RemoteLease&) = delete;

  bool lost() const override { return state_->lost.load(); }
  const std::optional<std::string>& key() const { return key_; }
  const std::string& owner() const { return owner_; }

  // Starts the heartbeat when the lease has a marker; a thread that cannot be
  // started leaves the lease without one.
  void start_heartbeat();

 private:
  void release();

  store::RepoStore store_;
  std::optional<std::string> key_;
  std::string owner_;
  std::shared_ptr<HeartbeatState> state_ = std::make_shared<HeartbeatState>();
  std::optional<context::BackgroundThreads::Handle> heartbeat_thread_;
  std::optional<std::uint64_t> heartbeat_entry_;
};

// The store view a lease works through: the repository's, without the
// long-operation control, so that pausing or cancelling the task never keeps
// its lock from being renewed or released.
store::RepoStore lease_store(store::RepoStore store);

}  // namespace bk::repo_lock
