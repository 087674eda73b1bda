#include "engine/repo_lock/local_release.hpp"

#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

bool folder_readable(platform::FileSystem& files, const fs::path& path) {
  auto found = files.status_following(path);
  return found && found->kind == platform::EntryKind::Folder;
}

}  // namespace

bool lock_marker_disappeared(context::EngineContext& context, const EngineError& error, const fs::path& marker) {
  if (!error.is_not_found()) return false;
  platform::FileSystem& files = context.file_system();
  fs::path folder = marker.parent_path();
  if (!folder_readable(files, folder) || !folder_readable(files, folder.parent_path())) return false;
  auto found = files.status(marker);
  return !found && found.error().is(IoKind::NotFound);
}

LocalReleaseOutcome remove_local_lock_marker(context::EngineContext& context, const fs::path& marker,
                                             const std::optional<fs::path>& claim) {
  LocalReleaseOutcome outcome = LocalReleaseOutcome::Released;
  if (auto removed = guarded_remove_file(context, marker); !removed) {
    if (!lock_marker_disappeared(context, removed.error(), marker)) return LocalReleaseOutcome::Failed;
    outcome = LocalReleaseOutcome::Vanished;
  }
  if (claim) (void)guarded_remove_folder(context, *claim);
  return outcome;
}

void release_local_lock_marker(context::EngineContext& context, const fs::path& marker,
                               const std::optional<fs::path>& claim) {
  if (remove_local_lock_marker(context, marker, claim) == LocalReleaseOutcome::Failed) {
    queue_lock_releases(context, {LocalLockRelease{marker, claim}});
  }
}

}  // namespace bk::repo_lock
