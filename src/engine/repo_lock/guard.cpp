#include "engine/repo_lock/guard.hpp"

#include <system_error>

#include "engine/repo_lock/heartbeat.hpp"
#include "engine/repo_lock/local_release.hpp"

namespace bk::repo_lock {

RepoLockGuard::RepoLockGuard(RepoLockGuard&& other) noexcept
    : marker_(std::move(other.marker_)),
      claim_(std::move(other.claim_)),
      held_(std::move(other.held_)),
      heartbeat_(std::move(other.heartbeat_)),
      thread_(std::move(other.thread_)),
      lease_(std::move(other.lease_)),
      attached_(std::move(other.attached_)) {
  other.marker_.reset();
  other.claim_.reset();
}

RepoLockGuard& RepoLockGuard::operator=(RepoLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    marker_ = std::move(other.marker_);
    claim_ = std::move(other.claim_);
    held_ = std::move(other.held_);
    heartbeat_ = std::move(other.heartbeat_);
    thread_ = std::move(other.thread_);
    lease_ = std::move(other.lease_);
    attached_ = std::move(other.attached_);
    other.marker_.reset();
    other.claim_.reset();
  }
  return *this;
}

RepoLockGuard RepoLockGuard::for_marker(std::filesystem::path marker, std::optional<std::filesystem::path> claim,
                                        platform::File held) {
  RepoLockGuard guard;
  guard.marker_ = std::move(marker);
  guard.claim_ = std::move(claim);
  guard.held_ = std::move(held);
  guard.heartbeat_ = std::make_shared<HeartbeatState>();
  guard.heartbeat_->start_interval();
  try {
    guard.thread_ = std::thread(run_lock_heartbeat, *guard.marker_, guard.heartbeat_);
  } catch (const std::system_error&) {
    guard.heartbeat_->mark_finished();
  }
  return guard;
}

RepoLockGuard RepoLockGuard::for_lease(std::unique_ptr<HeldLease> lease) {
  RepoLockGuard guard;
  guard.lease_ = std::move(lease);
  return guard;
}

bool RepoLockGuard::lost() const {
  if (heartbeat_ && heartbeat_->lost.load()) return true;
  return lease_ && lease_->lost();
}

void RepoLockGuard::release() {
  if (heartbeat_) {
    heartbeat_->request_stop();
    bool finished = heartbeat_->wait_finished(std::chrono::seconds(2));
    if (thread_.joinable()) {
      if (finished) {
        thread_.join();
      } else {
        thread_.detach();
      }
    }
  }
  if (marker_) release_local_lock_marker(*marker_, claim_);
  held_.close();
  marker_.reset();
  claim_.reset();
  heartbeat_.reset();
  lease_.reset();
  attached_.clear();
}

}  // namespace bk::repo_lock
