// Deletion in the local back end. A missing object or folder is no error; a
// delete is made durable by flushing the folder that held the object.

#include "engine/backend/local_backend.hpp"

namespace bk::backend {

Status LocalBackend::remove(const std::string& key) const {
  if (auto target = BK_TRY(protection_target(key))) {
    auto deleted = protection_route().delete_protected_file(*target);
    if (!deleted) return fail(map_guardian_error(deleted.error()));
    return {};
  }
  auto resolved = resolve_object_path(key);
  if (!resolved) {
    if (resolved.error().is_not_found()) return {};
    return fail(resolved.error());
  }
  auto removed = delete_confined_child(*resolved->parent, resolved->name);
  if (!removed && !removed.error().is(IoKind::NotFound)) return fail(removed.error());
  const platform::Folder& folder = resolved->parent->folder;
  auto flushed = removed ? reconcile_directory_sync(sync_file_keeping_handle(resolved->full_path, folder))
                         : folder.flush();
  if (!flushed) return fail(flushed.error());
  return {};
}

}  // namespace bk::backend
