#pragma once
// The stored record of a restore point ("snapshots/<id>.json", and its saved
// copy "metadata/snapshots/<id>.json" with the same bytes) and its summary
// ("snapshots/<id>.meta.json"). New records keep their items apart, in a file
// list; records of earlier versions hold them inline under `entries`. A record
// holds exactly one of the two.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/backup_kind.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/snapshot/file_list.hpp"
#include "engine/snapshot/manifest_entry.hpp"
#include "platform/file_system.hpp"

namespace bk::snapshot {

using backup::BackupKind;

// The metadata of one protected root's folder, to recreate it on restore.
struct SourceRootDetails {
  std::optional<std::string> source_root_id;
  std::uint32_t mode = 0;
  std::int64_t mtime = 0;  // whole seconds since 1970-01-01 UTC
  bool operator==(const SourceRootDetails&) const = default;
};

const record::RecordCodec<SourceRootDetails>& record_codec(record::tag<SourceRootDetails>);

struct StoredSnapshot {
  std::string id;
  std::string timestamp;  // RFC 3339
  std::string source_path;
  std::vector<SourceRootDetails> source_root_details;
  std::optional<std::string> definition_id;
  std::optional<std::string> definition_name;
  BackupKind backup_kind = BackupKind::Incremental;
  std::optional<std::string> backup_set_id;
  std::optional<std::string> parent_snapshot_id;
  std::optional<std::string> base_full_snapshot_id;
  std::optional<std::string> file_details_os;
  std::optional<FileList> file_list;
  // Items held inline by records of earlier versions; the writer leaves the
  // key out when there are none.
  std::optional<std::vector<ManifestEntry>> entries;
  bool operator==(const StoredSnapshot&) const = default;
};

const record::RecordCodec<StoredSnapshot>& record_codec(record::tag<StoredSnapshot>);

// The record without its inline items.
struct StoredSnapshotHeader {
  StoredSnapshot record;  // `entries` always absent
  bool has_inline_entries = false;
};

inline constexpr std::string_view kNoListOfFiles = "the record holds no list of files";
inline constexpr std::string_view kTwoListsOfFiles = "the record holds both a list of files and parts of one";

// The full reading, inline items kept: exactly one JSON value with only
// whitespace after it, holding exactly one list of files.
Result<StoredSnapshot> parse_stored_snapshot(std::string_view bytes);
Result<StoredSnapshot> parse_stored_snapshot(record::ByteSource& source);
// The same record with the value of `entries` passed over unbuilt (it must
// still be well-formed JSON); only whether it was present and not null is kept.
Result<StoredSnapshotHeader> parse_stored_snapshot_header(std::string_view bytes);
Result<StoredSnapshotHeader> parse_stored_snapshot_header(record::ByteSource& source);
// Reads the file through an 8 KiB buffer.
Result<StoredSnapshotHeader> parse_stored_snapshot_header_file(platform::FileSystem& files,
                                                               const std::filesystem::path& path);
// Compact, keys in record order, absent values left out.
std::string encode_stored_snapshot(const StoredSnapshot& snapshot);

// A restore point's summary, so that lists of restore points need no lists of files.
struct SnapshotMeta {
  std::string id;
  std::string timestamp;
  std::string source_path;
  std::optional<std::string> definition_id;
  std::optional<std::string> definition_name;
  BackupKind backup_kind = BackupKind::Incremental;
  std::optional<std::string> backup_set_id;
  std::optional<std::string> parent_snapshot_id;
  std::optional<std::string> base_full_snapshot_id;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  bool operator==(const SnapshotMeta&) const = default;
};

const record::RecordCodec<SnapshotMeta>& record_codec(record::tag<SnapshotMeta>);

Result<SnapshotMeta> parse_snapshot_meta(std::string_view bytes);
std::string encode_snapshot_meta(const SnapshotMeta& meta);

// The summary of a record: its identity fields, with the counts of its file
// list, or counted over its inline items (files only; sizes summed, held at
// the largest 64-bit value).
SnapshotMeta summarize_snapshot(const StoredSnapshot& snapshot);

}  // namespace bk::snapshot
