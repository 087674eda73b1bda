#include "platform/durable_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace bk::platform {

IoStatus write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) return std::unexpected(IoError::custom(IoKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

bool is_unsupported_flush_error(int err) { return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

IoStatus sync_file_ignoring_unsupported(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (is_unsupported_flush_error(errno)) return {};
    return fail_errno(errno);
  }
  return {};
}

IoStatus link_then_unlink_at(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  std::string f(from), t(to);
  if (::linkat(from_dir, f.c_str(), to_dir, t.c_str(), 0) != 0) return fail_errno(errno);
  ::unlinkat(from_dir, f.c_str(), 0);
  return {};
}

IoStatus rename_no_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  std::string f(from), t(to);
  if (::renameat2(from_dir, f.c_str(), to_dir, t.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fail_errno(err);
  struct stat st {};
  if (::fstatat(from_dir, f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return link_then_unlink_at(from_dir, from, to_dir, to);
  // A folder has no second name: it moves only while nothing is at `to`.
  if (::fstatat(to_dir, t.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail_errno(EEXIST);
  if (::renameat(from_dir, f.c_str(), to_dir, t.c_str()) != 0) return fail_errno(errno);
  return {};
}

}  // namespace bk::platform
