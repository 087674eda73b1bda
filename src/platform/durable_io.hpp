#pragma once
// The descriptor-level pieces of durable file work: whole writes, flushes of
// files and folders to stable storage, and renames that never replace.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/io_result.hpp"

namespace bk::platform {

// Writes every byte at the file position; an interrupted write is repeated, a
// write that takes nothing fails (write-zero, "failed to write whole buffer").
IoStatus write_all(int fd, std::span<const std::uint8_t> bytes);

// True for the errors with which a file system says that it cannot flush
// (EINVAL, ENOTSUP/EOPNOTSUPP): such a flush counts as done.
bool is_unsupported_flush_error(int err);
// fsync; a flush the file system does not support counts as done.
IoStatus sync_file_ignoring_unsupported(int fd);

// Renames `from` (below `from_dir`) to `to` (below `to_dir`) only when `to` does
// not exist; an existing `to` fails with the already-exists error and is left
// alone. Where the file system cannot rename without replacing, a file gets
// the new name as a hard link and then loses the old one (a failure to remove
// the old name is ignored), and a folder is renamed once nothing is seen at
// `to`. Flushes nothing.
IoStatus rename_no_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to);
// The hard-link form of `rename_no_replace_at`.
IoStatus link_then_unlink_at(int from_dir, std::string_view from, int to_dir, std::string_view to);

}  // namespace bk::platform
