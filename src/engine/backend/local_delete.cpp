// Deletion in the local back end. A missing object or folder is no error; a
// delete is made durable by flushing the folder that held the object. A run of
// consecutive keys in one folder opens and flushes that folder once.

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;

Status flush_after_delete(const fs::path& full_path, const ConfinedDir& dir) {
  auto retried = reconcile_directory_sync(sync_file_keeping_handle(full_path, dir.fd.get()));
  if (!retried) return fail(retried.error());
  return {};
}

// The parent of a key read from its text, as components (empty for a key at
// the root); none for the empty key.
std::optional<std::vector<std::string_view>> text_parent(std::string_view key) {
  if (key.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t last = key.find_last_of("/\\");
  if (last == std::string_view::npos) return parts;
  std::string_view parent = key.substr(0, last);
  std::size_t start = 0;
  while (start <= parent.size()) {
    std::size_t end = parent.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = parent.size();
    if (end > start) parts.push_back(parent.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

Status LocalBackend::delete_one_key(const std::string& key) const {
  auto resolved = resolve_object_path(key);
  if (!resolved) {
    if (resolved.error().is_not_found()) return {};
    return fail(resolved.error());
  }
  auto removed = delete_confined_child(*resolved->parent, resolved->name);
  if (removed) return flush_after_delete(resolved->full_path, *resolved->parent);
  if (!removed.error().is(IoKind::NotFound)) return fail(removed.error());
  auto flushed = sync_folder(resolved->parent->fd.get());
  if (!flushed) return fail(flushed.error());
  return {};
}

Status LocalBackend::delete_object(const std::string& key) const {
  if (auto target = BK_TRY(protection_target(key))) {
    auto deleted = guardian::guardian_delete_file(*target);
    if (!deleted) return fail(map_guardian_error(deleted.error()));
    return {};
  }
  return delete_one_key(key);
}

Status LocalBackend::delete_many(const std::vector<std::string>& keys) const {
  if (keys.empty()) return {};
  if (BK_TRY(protection_target(keys.front()))) {
    for (const std::string& key : keys) BK_TRY_VOID(delete_object(key));
    return {};
  }

  std::size_t next = 0;
  while (next < keys.size()) {
    auto parent = text_parent(keys[next]);
    std::size_t run_end = next + 1;
    if (parent)
      while (run_end < keys.size() && text_parent(keys[run_end]) == parent) ++run_end;
    if (run_end - next == 1) {
      BK_TRY_VOID(delete_one_key(keys[next]));
      next = run_end;
      continue;
    }

    auto folder = resolve_object_path(keys[next]);
    if (!folder) {
      if (!folder.error().is_not_found()) return fail(folder.error());
      next = run_end;  // the folder is gone, and with it every key of the run
      continue;
    }
    fs::path folder_path = folder->full_path.parent_path();
    Status run = [&]() -> Status {
      for (std::size_t i = next; i < run_end; ++i) {
        const std::string& key = keys[i];
        fs::path full = BK_TRY(validate_key_path(key));
        if (full.parent_path() != folder_path)
          return fail_other(fmt::format("repository key {} is not in the folder being cleaned up", key));
        if (!full.has_filename()) return fail_other("repository key has no file name");
        auto removed = delete_confined_child(*folder->parent, full.filename().string());
        if (!removed && !removed.error().is(IoKind::NotFound)) return fail(removed.error());
      }
      return {};
    }();
    Status flushed = flush_after_delete(folder->full_path, *folder->parent);
    if (!run) return run;
    if (!flushed) return flushed;
    next = run_end;
  }
  return {};
}

}  // namespace bk::backend
