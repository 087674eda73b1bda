// Writes of the local back end: a temporary file in the object's own folder,
// flushed, renamed over the final name, then the folder flushed. A failure
// before the rename deletes the temporary file and leaves the old object; a
// folder flush that fails after the rename is retried once and then reported
// with what a read-back shows. Keys in the folder guarded by tamper protection
// are handed to the protection service instead.

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"

namespace bk::backend {
namespace {

using platform::File;
using platform::IoResult;
using platform::IoStatus;

// A reader over bytes in memory, for handing whole buffers to the service.
class ViewSource final : public record::ByteSource {
 public:
  explicit ViewSource(ByteView bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, bytes_.size());
    std::copy_n(bytes_.data(), n, reinterpret_cast<std::uint8_t*>(buffer));
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  ByteView bytes_;
};

// A new temporary file in the folder, named with the next free counter value.
IoResult<std::pair<std::string, File>> create_temporary(const ConfinedDir& dir) {
  for (;;) {
    std::string name = next_temporary_name();
    auto file = create_confined_file(dir, name);
    if (file) return std::pair{std::move(name), std::move(*file)};
    if (!file.error().is(IoKind::AlreadyExists)) return std::unexpected(file.error());
  }
}

// Writes `bytes` to a new temporary file, flushes it and renames it over the
// object's name. Every failure on the way deletes the temporary file.
Status commit_temporary(const ResolvedObject& target, ByteView bytes) {
  const ConfinedDir& dir = *target.parent;
  auto [temporary, file] = BK_TRY(create_temporary(dir));
  IoStatus filled = file.write_all(bytes);
  if (filled) filled = file.flush();
  file.close();
  if (filled) filled = rename_confined_child(dir, temporary, dir, target.name, true);
  if (filled) return {};
  (void)delete_confined_child(dir, temporary);
  return fail(filled.error());
}

}  // namespace

EngineError map_guardian_error(const IoError& error) {
  if (error.raw_os_error()) return EngineError(error);
  return EngineError(error).with_context(error.description());
}

Status LocalBackend::write_protected(const std::string& key, const guardian::ProtectedTarget& target,
                                     ByteView bytes) const {
  ViewSource source(bytes);
  auto sent = protection_route().send_protected_file(target, source, true);
  if (!sent) return fail(map_guardian_error(sent.error()));
  if (*sent == guardian::SendOutcome::Written) return {};
  return prove_identity(key, ObjectIdentity::of(bytes));
}

Status LocalBackend::write_direct(const std::filesystem::path& full_path, ByteView bytes, Sync sync) const {
  ResolvedObject target = BK_TRY(open_parent_of(full_path, true));
  BK_TRY_VOID(commit_temporary(target, bytes));
  if (sync == Sync::None) return {};
  FolderFlushOutcome flushed = sync_file_keeping_handle(target.full_path, target.parent->folder);
  return reconcile_byte_commit(flushed, *target.parent, target.name, target.full_path, bytes);
}

Status LocalBackend::write(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) return write_protected(key, *route.target, bytes);
  return write_direct(route.full_path, bytes, Sync::Folder);
}

Status LocalBackend::write_unsynced(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) return write_protected(key, *route.target, bytes);
  return write_direct(route.full_path, bytes, Sync::None);
}

Result<ConditionalAnswer> LocalBackend::create(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) {
    ViewSource source(bytes);
    auto sent = protection_route().send_protected_file(*route.target, source, false);
    if (!sent) return fail(map_guardian_error(sent.error()));
    return ConditionalAnswer(*sent == guardian::SendOutcome::Written);
  }
  ResolvedObject target = BK_TRY(open_parent_of(route.full_path, true));
  return ConditionalAnswer(BK_TRY(publish_new_file(*target.parent, target.name, target.full_path, bytes)));
}

Result<ConditionalAnswer> LocalBackend::compare_and_swap(const std::string&, ByteView, ByteView) const {
  return ConditionalAnswer();
}

Status LocalBackend::flush_folder_of(const std::string& key) const {
  ResolvedObject target = BK_TRY(resolve_object_path(key));
  FolderFlushOutcome flushed = sync_file_keeping_handle(target.full_path, target.parent->folder);
  auto retried = reconcile_directory_sync(flushed);
  if (!retried) return fail(retried.error());
  return {};
}

}  // namespace bk::backend
