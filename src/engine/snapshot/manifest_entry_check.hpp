#pragma once
// The rules every item of a restore point obeys, checked when restore points
// and file lists are written and read.

#include <cstdint>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/snapshot/manifest_entry.hpp"

namespace bk::snapshot {

// The largest chunk this version writes and reads: 4 MiB.
inline constexpr std::uint32_t kMaxChunkLen = 4194304;

// Not empty, and every "/"-separated component non-empty, not "." or "..",
// and free of NUL.
bool is_safe_relative_path(std::string_view path);

// Checks one entry of restore point `snapshot_id`, adding a file's size to
// `total_file_bytes` (the running total of that restore point). In order: a
// safe relative path; no content on anything but a file; a file's canonical
// whole-file hash; the total within 64 bits; each chunk's canonical hash and
// length within the maximum (a longer chunk is a `NeedsUpdate` error: a later
// version wrote it); chunk lengths that add up to the size; no empty chunk in
// a non-empty file. Every other failure is a plain error.
Status validate_manifest_entry(std::string_view snapshot_id, const ManifestEntry& entry,
                               std::uint64_t& total_file_bytes);

}  // namespace bk::snapshot
