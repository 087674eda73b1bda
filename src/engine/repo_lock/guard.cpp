#include "engine/repo_lock/guard.hpp"

#include "engine/repo_lock/heartbeat.hpp"
#include "engine/repo_lock/local_release.hpp"
#include "engine/repo_lock/lock_services.hpp"

namespace bk::repo_lock {

RepoLockGuard::RepoLockGuard(RepoLockGuard&& other) noexcept
    : context_(other.context_),
      marker_(std::move(other.marker_)),
      claim_(std::move(other.claim_)),
      held_(std::move(other.held_)),
      heartbeat_(std::move(other.heartbeat_)),
      heartbeat_thread_(std::exchange(other.heartbeat_thread_, std::nullopt)),
      lease_(std::move(other.lease_)),
      attached_(std::move(other.attached_)) {
  other.marker_.reset();
  other.claim_.reset();
}

RepoLockGuard& RepoLockGuard::operator=(RepoLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    context_ = other.context_;
    marker_ = std::move(other.marker_);
    claim_ = std::move(other.claim_);
    held_ = std::move(other.held_);
    heartbeat_ = std::move(other.heartbeat_);
    heartbeat_thread_ = std::exchange(other.heartbeat_thread_, std::nullopt);
    lease_ = std::move(other.lease_);
    attached_ = std::move(other.attached_);
    other.marker_.reset();
    other.claim_.reset();
  }
  return *this;
}

RepoLockGuard RepoLockGuard::for_marker(context::EngineContext& context, std::filesystem::path marker,
                                        std::optional<std::filesystem::path> claim, platform::File held) {
  RepoLockGuard guard;
  guard.context_ = &context;
  guard.marker_ = std::move(marker);
  guard.claim_ = std::move(claim);
  guard.held_ = std::move(held);
  guard.heartbeat_ = std::make_shared<HeartbeatState>();
  guard.heartbeat_->start_interval(lock_clock(context));
  guard.heartbeat_thread_ =
      start_heartbeat_thread(context, guard.heartbeat_, [&context, marker = *guard.marker_](HeartbeatState& state) {
        run_lock_heartbeat(context, marker, state);
      });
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
  if (heartbeat_) stop_heartbeat(*context_, *heartbeat_, heartbeat_thread_);
  if (marker_) release_local_lock_marker(*context_, *marker_, claim_);
  held_.close();
  marker_.reset();
  claim_.reset();
  heartbeat_.reset();
  heartbeat_thread_.reset();
  lease_.reset();
  attached_.clear();
}

}  // namespace bk::repo_lock
