#include "engine/repo_lock/coordination.hpp"

#include <algorithm>

#include "engine/repo_lock/local_lock.hpp"
#include "platform/app_data.hpp"

namespace bk::repo_lock {

Status validate_coordination_identity(std::string_view identity) {
  bool canonical = identity.size() == 32 && std::all_of(identity.begin(), identity.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   });
  if (!canonical) return fail_other("Repository lineage is not a canonical 32-character lowercase hexadecimal identity.");
  return {};
}

Result<std::filesystem::path> coordination_folder(std::string_view identity) {
  BK_TRY_VOID(validate_coordination_identity(identity));
  return BK_TRY(platform::app_data_dir()) / std::string(kCoordinationFolderName) / std::string(identity);
}

Result<RepoLockGuard> take_coordination_lock(context::EngineContext& context, std::string_view identity, LockMode mode,
                                             std::string_view operation) {
  auto folder = BK_TRY(coordination_folder(identity));
  return take_local_repository_lock(context, folder, mode, operation);
}

}  // namespace bk::repo_lock
