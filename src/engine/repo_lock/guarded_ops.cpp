#include "engine/repo_lock/guarded_ops.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "engine/guardian/protection_route.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/os_error.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

Result<bool> is_protected(context::EngineContext& context, const fs::path& path) {
  auto target = BK_TRY(context.protection_route().protected_folder_target(path));
  return target.has_value();
}

std::unexpected<EngineError> unsupported_inside(std::string_view what) {
  return fail(IoError::custom(
      IoKind::Unsupported, fmt::format("The protection service cannot {} lock files in the protected backup folder.", what)));
}

Status refuse_if_protected(context::EngineContext& context, const fs::path& path, std::string_view what) {
  if (BK_TRY(is_protected(context, path))) return unsupported_inside(what);
  return {};
}

}  // namespace

Result<platform::File> guarded_create_new_file(context::EngineContext& context, const fs::path& path,
                                               std::span<const std::uint8_t> bytes) {
  guardian::ProtectionRoute& route = context.protection_route();
  auto target = BK_TRY(route.protected_folder_target(path));
  if (target) {
    std::string_view text = util::as_text(bytes);
    record::MemorySource source(text);
    auto sent = route.send_protected_file(*target, source, false);
    if (!sent) return fail(sent.error());
    if (*sent == guardian::SendOutcome::AlreadyPresent) return fail(platform::io_error_from_errno(EEXIST));
    return platform::File();
  }
  return BK_TRY(platform::create_new_durably(context.file_system(), path, bytes, platform::Permissions::OwnerWrites));
}

Status guarded_touch_file(context::EngineContext& context, const fs::path& path,
                          std::chrono::system_clock::time_point when) {
  BK_TRY_VOID(refuse_if_protected(context, path, "refresh"));
  auto file = context.file_system().open_file(path, {});
  if (!file) {
    if (!file.error().is(IoKind::InvalidInput)) return fail(file.error());
    return fail_other("repository lock heartbeat marker is not a regular file");
  }
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  BK_TRY_VOID(file->set_modified_time(nanos));
  return {};
}

Status guarded_rename(context::EngineContext& context, const fs::path& from, const fs::path& to) {
  bool from_protected = BK_TRY(is_protected(context, from));
  bool to_protected = BK_TRY(is_protected(context, to));
  if (from_protected != to_protected) return fail_other(std::string(kProtectedMoveRefusal));
  if (from_protected) return unsupported_inside("rename");
  BK_TRY_VOID(context.file_system().rename_no_replace(from, to));
  return {};
}

Status guarded_hard_link(context::EngineContext& context, const fs::path& from, const fs::path& to) {
  BK_TRY_VOID(refuse_if_protected(context, to, "link"));
  BK_TRY_VOID(context.file_system().hard_link(from, to));
  return {};
}

Status guarded_remove_file(context::EngineContext& context, const fs::path& path) {
  guardian::ProtectionRoute& route = context.protection_route();
  auto target = BK_TRY(route.protected_folder_target(path));
  if (target) {
    auto deleted = route.delete_protected_file(*target);
    if (!deleted) return fail(deleted.error());
    if (*deleted == guardian::DeleteOutcome::NotPresent) return fail(platform::io_error_from_errno(ENOENT));
    return {};
  }
  BK_TRY_VOID(context.file_system().remove_file(path));
  return {};
}

Status guarded_remove_folder(context::EngineContext& context, const fs::path& path) {
  BK_TRY_VOID(refuse_if_protected(context, path, "remove"));
  BK_TRY_VOID(context.file_system().remove_folder(path));
  return {};
}

Status guarded_remove_tree(context::EngineContext& context, const fs::path& path) {
  BK_TRY_VOID(refuse_if_protected(context, path, "remove"));
  BK_TRY_VOID(context.file_system().remove_tree(path));
  return {};
}

}  // namespace bk::repo_lock
