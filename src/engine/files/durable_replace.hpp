#pragma once
// Whole-file replacement that a reader never sees half done: the bytes go to a
// temporary file beside the target, are flushed to stable storage, and the
// temporary file is renamed over the target (see platform::replace_durably).
// Files in folders guarded by the protection service (the route of the engine
// context) are handed to the service instead.
//
// Once the rename is done the target is replaced, and success is reported even
// when the folder flush after it failed: that failure comes back in
// `Replaced::unflushed`, for the caller to show as a warning (a crash soon after
// could still undo the replacement; the old file must not be reported as kept).
//
// Record files (read into a record, written in the pretty form) are in json_file.hpp.

#include <cstdint>
#include <filesystem>
#include <span>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::files {

// Writes `bytes` as the whole file `target` through the temporary file `temp`
// (same folder). When `temp` exists already, "{name of temp}.{pid}-{n}" is used
// instead, n from a process-wide counter taken for every such collision. The
// target is either untouched or fully replaced; a failure after the temporary
// file was made removes it. A flush the file system does not support is
// ignored. Files go through the engine context's file system; a target the
// protection service guards is handed to it instead.
Result<platform::Replaced> replace_file_through_temporary(context::EngineContext& context,
                                                          const std::filesystem::path& temp,
                                                          const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> bytes);

// Replaces the file at `path` with exactly `bytes` so that a reader sees either
// the old or the new content: missing parent folders are made, and the parent of
// each one made is flushed (so that the folder outlives a crash as the file
// does); the bytes go to "{name}.tmp-{pid}-{n}" beside the target (n from a
// process-wide counter, the next one while such a file exists; "settings"
// stands for a path without a file name), private to the user, are flushed,
// and the file is renamed over the target. A failure after the temporary file
// was made removes it and leaves the target unchanged.
Result<platform::Replaced> replace_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                                platform::FileSystem& files);

}  // namespace bk::files
