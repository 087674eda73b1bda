#include "engine/repo_lock/repository_lock.hpp"

#include <memory>

#include "engine/repo/config.hpp"
#include "engine/repo_lock/coordination.hpp"
#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/remote_lock.hpp"
#include "engine/store/conditional_write_check.hpp"

namespace bk::repo_lock {

Result<std::string> captured_repository_identity(const repo::Repo& repo) {
  if (!repo.config) return fail_other(std::string(kIdentityNotCaptured));
  return repo::repository_lineage_id(*repo.config);
}

Result<RepoLockGuard> take_repo_coordination_lock(const repo::Repo& repo, LockMode mode, std::string_view operation) {
  std::string identity = BK_TRY(captured_repository_identity(repo));
  return take_coordination_lock(*repo.context, identity, mode, operation);
}

Result<std::string> read_coordination_identity(const store::RepoStore& store) {
  auto bytes = store::read_repository_object(store, "config.json");
  if (!bytes) {
    return fail(bytes.error().with_context("Could not read repository identity for machine-local coordination: " +
                                           bytes.error().to_string()));
  }
  repo::RepoConfig config = BK_TRY(repo::parse_repo_config(*bytes, "config.json"));
  return repo::repository_lineage_id(config);
}

Result<RepoLockGuard> take_store_coordination_lock(const store::RepoStore& store, LockMode mode,
                                                   std::string_view operation) {
  std::string identity = BK_TRY(read_coordination_identity(store));
  return take_coordination_lock(store.context(), identity, mode, operation);
}

Result<RepoLockGuard> repository_lock_operation(const repo::Repo& repo, LockMode mode, std::string_view operation) {
  context::EngineContext& context = *repo.context;
  if (const PreLockHook& hook = lock_services(context).pre_lock_hook) hook(repo, mode == LockMode::Exclusive);
  store::RepoStore store = repo::repository_store(repo);
  if (auto root = BK_TRY(store::repository_root_local_path(store))) {
    return take_local_repository_lock(context, *root, mode, operation);
  }
  if (BK_TRY(store::check_conditional_write_support(store, std::nullopt))) {
    return acquire_remote_repository_lock(store, mode, operation);
  }
  auto guard = BK_TRY(take_repo_coordination_lock(repo, mode, operation));
  guard.attach(std::make_shared<const store::RepoStore>(store));
  return guard;
}

}  // namespace bk::repo_lock
