#pragma once
// One item found while the sources of a backup are scanned, as the scanner
// spools it for the backup run: one compact line per item, one-letter keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/snapshot/entry_details.hpp"
#include "engine/snapshot/manifest_entry.hpp"

namespace bk::scanner {

// The change fingerprint of one file: how it was taken, the file's identity
// under that method, and the values that change when the file does.
struct SpooledFingerprint {
  std::string method;
  std::string identity;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // nanoseconds since 1970-01-01 UTC
  std::int64_t ctime_ns = 0;
  std::uint32_t mode = 0;
  bool operator==(const SpooledFingerprint&) const = default;
};

const record::RecordCodec<SpooledFingerprint>& record_codec(record::tag<SpooledFingerprint>);

// The two fingerprint methods the program knows; a spooled fingerprint of
// another method is dropped when the spool is read back.
inline constexpr std::string_view kWindowsFingerprintMethod = "windows_file_id_change_time_v2";
inline constexpr std::string_view kUnixFingerprintMethod = "unix_dev_ino_ctime_v2";

struct SpooledScanEntry {
  std::optional<std::string> path;       // p
  std::optional<std::string> alt_path;   // b: never written; read only to refuse it
  snapshot::FileType file_type = snapshot::FileType::File;  // t
  std::uint64_t size = 0;                // s
  std::int64_t mtime = 0;                // m: whole seconds, rounded down
  std::optional<std::uint32_t> mtime_ns; // n
  std::optional<std::int64_t> created_at;  // c
  std::uint32_t mode = 0;                // o
  std::optional<std::string> security_descriptor;  // a: SDDL
  std::optional<SpooledFingerprint> fingerprint;   // f
  std::optional<snapshot::FileDetails> details;    // d
  bool operator==(const SpooledScanEntry&) const = default;
};

const record::RecordCodec<SpooledScanEntry>& record_codec(record::tag<SpooledScanEntry>);

// The path of a spooled item: `p`; an item with only the second form of its
// name is refused ("a listed item's name was damaged"), one with neither too
// ("a listed item had no path").
Result<std::string> spooled_entry_path(const SpooledScanEntry& entry);

// The item's fingerprint when it was taken with a method the program knows.
std::optional<SpooledFingerprint> usable_fingerprint(const SpooledScanEntry& entry);

}  // namespace bk::scanner
