#pragma once
// The identity of an open file or folder: which volume it is on and which
// object on that volume it is. Two handles have equal identities exactly when
// they refer to the same object.

#include <compare>
#include <cstdint>
#include <optional>

#include "platform/io_result.hpp"

namespace bk::platform {

struct FileIdentity {
  // The device number of the file system, in the kernel's 32-bit encoding.
  std::uint32_t volume_serial = 0;
  // The inode number.
  std::uint64_t file_index = 0;
  // The creation time in nanoseconds since 1970, when the file system keeps
  // one. Inode numbers are reused quickly; with the creation time a new object
  // that got the number of a deleted one does not pass for it.
  std::optional<std::int64_t> birth_ns;

  bool operator==(const FileIdentity&) const = default;
};

IoResult<FileIdentity> file_identity(int fd);

}  // namespace bk::platform
