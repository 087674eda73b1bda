#pragma once
// The pieces of durable file replacement: flushing files and folders to stable
// storage, and renames that replace or that never replace.

#include <cstdint>
#include <filesystem>
#include <optional>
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
// Opens the folder and flushes it (unsupported counts as done).
IoStatus sync_directory(const std::filesystem::path& dir);

// A replacing rename that was done: the new file is in place. `unflushed` is
// the failure of the folder flush after the rename, when it failed: the
// replacement stands, but a crash soon after could still undo it (a caller
// shows it as a warning; it must not report the old file as kept).
struct Replaced {
  std::optional<IoError> unflushed;
};

// Renames `from` to `to`, replacing an existing `to`, then flushes the folder
// of `to` so that the rename itself is on stable storage. Fails only when the
// rename fails, `to` then as it was.
IoResult<Replaced> rename_replacing_then_flush(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, but a failed folder flush after the done rename is returned as the
// failure, indistinguishable from a failed rename. Prefer
// `rename_replacing_then_flush`.
IoStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` (below `from_dir`) to `to` (below `to_dir`) only when `to` does
// not exist; an existing `to` fails with the already-exists error and is left
// alone. Where the file system cannot rename without replacing, the file gets
// the new name as a hard link and then loses the old one (a failure to remove
// the old name is ignored). Flushes nothing.
IoStatus rename_no_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to);
// The hard-link form of `rename_no_replace_at`.
IoStatus link_then_unlink_at(int from_dir, std::string_view from, int to_dir, std::string_view to);

}  // namespace bk::platform
