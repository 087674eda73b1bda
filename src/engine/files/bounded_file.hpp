#pragma once
// The one safe reader of small state and record files: exactly one regular
// file, never a link, never more than a cap chosen per record, and never a file
// that changes while it is read. A refused file is left as it is; every
// refusal ends "preserving it for inspection" and the caller decides what to do.
//
// Record files (read into a record, written in the pretty form) are in json_file.hpp.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::files {

// The file's whole content. `label` names the record for people ("app
// settings") and starts every refusal text; `cap` is the largest size accepted.
// Failures: `Io` for the system's errors (a missing file has the not-found
// kind), `Other` for the refusals:
//   "{label} is not one regular non-reparse file; preserving it for inspection"
//   "{label} is larger than {cap} bytes; preserving it for inspection"
//   "{label} changed to a non-regular or reparse file while opening; preserving it for inspection"
//   "{label} grew beyond {cap} bytes while it was being read; preserving it for inspection"
//   "{label} changed size while it was being read; preserving it for inspection"
Result<std::vector<std::uint8_t>> read_regular_file_bounded(const std::filesystem::path& path, std::string_view label,
                                                            std::uint64_t cap, platform::FileSystem& files);

}  // namespace bk::files
