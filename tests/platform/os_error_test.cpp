#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/error/error_text.hpp"

namespace bk::platform {
namespace {

TEST(OsError, ErrnoBecomesWindowsCodeAndKind) {
  struct Case {
    int err;
    int code;
    IoKind kind;
  } cases[] = {
      {ENOENT, 2, IoKind::NotFound},
      {EACCES, 5, IoKind::PermissionDenied},
      {EPERM, 5, IoKind::PermissionDenied},
      {EEXIST, 80, IoKind::AlreadyExists},
      {ENOSPC, 112, IoKind::StorageFull},
      {EDQUOT, 1295, IoKind::StorageFull},
      {EBUSY, 32, IoKind::ResourceBusy},
      {EAGAIN, 33, IoKind::WouldBlock},
      {ENOTEMPTY, 145, IoKind::DirectoryNotEmpty},
      {EROFS, 19, IoKind::ReadOnlyFilesystem},
      {EOPNOTSUPP, 50, IoKind::Unsupported},
      {ENETUNREACH, 1231, IoKind::NetworkUnreachable},
      {ENOMEDIUM, 21, IoKind::Other},
      {EINVAL, 87, IoKind::InvalidInput},
      {EIO, 1117, IoKind::Other},
  };
  for (const auto& c : cases) {
    IoError e = io_error_from_errno(c.err);
    EXPECT_EQ(e.raw_os_error(), c.code) << c.err;
    EXPECT_EQ(e.kind(), c.kind) << c.err;
  }
}

TEST(OsError, TextsEndInTheWindowsMarker) {
  EXPECT_EQ(io_error_from_errno(EACCES).to_string(), "Access is denied. (os error 5)");
  EXPECT_EQ(short_io_reason(io_error_from_errno(EBUSY).to_string()), "in use");
  EXPECT_EQ(short_io_reason(io_error_from_errno(EACCES).to_string()), "no permission");
  // Linux's ENOTEMPTY (39) and EISDIR (21) must never surface as Windows 39 (disk full) or 21 (not ready).
  EXPECT_NE(io_error_from_errno(ENOTEMPTY).raw_os_error(), 39);
  EXPECT_NE(io_error_from_errno(EISDIR).raw_os_error(), 21);
}

}  // namespace
}  // namespace bk::platform
