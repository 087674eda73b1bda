#include "engine/repo_lock/guarded_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "engine/guardian/protection_route.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/durable_io.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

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

Status errno_status(int rc) {
  if (rc != 0) return fail(platform::last_os_error());
  return {};
}

std::string parent_of(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

Result<platform::UniqueFd> guarded_create_new_file(context::EngineContext& context, const fs::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  guardian::ProtectionRoute& route = context.protection_route();
  auto target = BK_TRY(route.protected_folder_target(path));
  if (target) {
    std::string_view text = util::as_text(bytes);
    record::MemorySource source(text);
    auto sent = route.send_protected_file(*target, source, false);
    if (!sent) return fail(sent.error());
    if (*sent == guardian::SendOutcome::AlreadyPresent) return fail(platform::io_error_from_errno(EEXIST));
    return platform::UniqueFd();
  }
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return fail(platform::last_os_error());
  auto written = platform::write_all(fd.get(), bytes);
  if (written) written = platform::sync_file_ignoring_unsupported(fd.get());
  if (!written) {
    fd.reset();
    ::unlink(path.c_str());
    return fail(written.error());
  }
  return fd;
}

Status guarded_touch_file(context::EngineContext& context, const fs::path& path,
                          std::chrono::system_clock::time_point when) {
  BK_TRY_VOID(refuse_if_protected(context, path, "refresh"));
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return fail_other("repository lock heartbeat marker is not a regular file");
    return fail(platform::last_os_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(platform::last_os_error());
  if (!S_ISREG(st.st_mode)) return fail_other("repository lock heartbeat marker is not a regular file");
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1'000'000'000;
    times[1].tv_sec -= 1;
  }
  return errno_status(::futimens(fd.get(), times));
}

Status guarded_rename(context::EngineContext& context, const fs::path& from, const fs::path& to) {
  bool from_protected = BK_TRY(is_protected(context, from));
  bool to_protected = BK_TRY(is_protected(context, to));
  if (from_protected != to_protected) return fail_other(std::string(kProtectedMoveRefusal));
  if (from_protected) return unsupported_inside("rename");
  platform::UniqueFd from_dir(::open(parent_of(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from_dir) return fail(platform::last_os_error());
  platform::UniqueFd to_dir(::open(parent_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!to_dir) return fail(platform::last_os_error());
  auto moved = platform::rename_no_replace_at(from_dir.get(), from.filename().string(), to_dir.get(),
                                              to.filename().string());
  if (!moved) return fail(moved.error());
  return {};
}

Status guarded_hard_link(context::EngineContext& context, const fs::path& from, const fs::path& to) {
  BK_TRY_VOID(refuse_if_protected(context, to, "link"));
  return errno_status(::link(from.c_str(), to.c_str()));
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
  return errno_status(::unlink(path.c_str()));
}

Status guarded_remove_folder(context::EngineContext& context, const fs::path& path) {
  BK_TRY_VOID(refuse_if_protected(context, path, "remove"));
  return errno_status(::rmdir(path.c_str()));
}

Status guarded_remove_tree(context::EngineContext& context, const fs::path& path) {
  BK_TRY_VOID(refuse_if_protected(context, path, "remove"));
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(platform::io_error_from_errno(ec.value()));
  return {};
}

}  // namespace bk::repo_lock
