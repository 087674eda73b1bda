#include "engine/repo_lock/cleanup_lock.hpp"

#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/read_lock.hpp"
#include "engine/repo_lock/remote_markers.hpp"

namespace bk::repo_lock {

bool cleanup_lock_present(const repo::Repo& repo) {
  store::RepoStore store = repo::repository_store(repo);
  if (auto root = store::local_path_of_repository_key(store, "")) {
    auto conflict = inspect_exclusive_lock_files(*repo.context, *root / std::string(kLockFolderName), std::nullopt);
    return conflict && conflict->has_value();
  }
  auto active = inspect_lock_marker(store);
  return active && active->has_value();
}

bool is_missing_data_error(const EngineError& error) {
  return error.is_not_found() || error.is_user(ErrorKind::StoredDataMissing);
}

EngineError explain_missing_data_under_foreign_cleanup(EngineError error, const repo::Repo& repo, bool explain) {
  if (!explain || !is_missing_data_error(error) || !cleanup_lock_present(repo)) return error;
  return EngineError::user(ErrorKind::CleanupStarted,
                           "Backup data went missing while another computer held the cleanup lock: " + error.to_string());
}

}  // namespace bk::repo_lock
