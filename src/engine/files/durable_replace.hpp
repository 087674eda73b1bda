#pragma once
// Whole-file replacement that a reader never sees half done: the bytes go to a
// temporary file beside the target, are flushed to stable storage, and the
// temporary file is renamed over the target. Files in folders guarded by the
// protection service (the route of the engine context) are handed to the
// service instead.
//
// Record files (read into a record, written in the pretty form) are in json_file.hpp.

#include <cstdint>
#include <filesystem>
#include <span>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/durable_io.hpp"
#include "platform/io_result.hpp"

namespace bk::files {

// Writes `bytes` as the whole file `target` through the temporary file `temp`
// (same folder). When `temp` exists already, "{name of temp}.{pid}-{n}" is used
// instead, n from a process-wide counter taken for every such collision. The
// target is either untouched or fully replaced; a failure after the temporary
// file was made removes it. A flush the file system does not support is
// ignored. Once the rename is done, success is reported, also when the folder
// flush after it failed (the target is replaced all the same). A target the
// protection service guards is handed to it instead.
Status replace_file_through_temporary(context::EngineContext& context, const std::filesystem::path& temp,
                                      const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Replaces the file at `path` with exactly `bytes` so that a reader sees either
// the old or the new content: missing parent folders are made, and the parent of
// each one made is flushed (so that the folder outlives a crash as the file
// does); the bytes go to "{name}.tmp-{pid}-{n}" beside the target (n from a
// process-wide counter, the next one while such a file exists; "settings"
// stands for a path without a file name), are flushed, and the file is renamed
// over the target with `rename_with_retry`. A failure after the temporary file
// was made removes it and leaves the target unchanged; once the rename is done,
// success, as above.
Status replace_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Renames `from` over `to` (replacing it) and flushes the folder
// (`rename_replacing_then_flush`: fails only when the rename fails). Sharing and
// lock conflicts are retried: 8 attempts in all, waiting 5 ms before the second
// and doubling up to 250 ms; other failures return at once. (Access refused
// because another program holds a file open does not arise on this system, so
// access denied is never retried.)
platform::IoResult<platform::Replaced> rename_with_retry(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

}  // namespace bk::files
