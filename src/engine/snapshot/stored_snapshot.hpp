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
#include "engine/snapshot/file_list.hpp"
#include "engine/snapshot/manifest_entry.hpp"

namespace bk::snapshot {

using backup::BackupKind;

// The metadata of one protected root's folder, to recreate it on restore.
struct SourceRootDetails {
  std::optional<std::string> source_root_id;
  std::uint32_t mode = 0;
  std::int64_t mtime = 0;  // whole seconds since 1970-01-01 UTC
  bool operator==(const SourceRootDetails&) const = default;
};

inline auto describe(record::tag<SourceRootDetails>) {
  using namespace bk::record;
  return record<SourceRootDetails>("SourceRootDetails",
                                   field("source_root_id", &SourceRootDetails::source_root_id).omit_when_absent(),
                                   field("mode", &SourceRootDetails::mode), field("mtime", &SourceRootDetails::mtime));
}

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

// One description for the full reading and the header reading: `EntriesCodec`
// reads `entries` (whole, or passed over with only its presence kept).
template <class EntriesCodec>
auto describe_stored_snapshot() {
  using namespace bk::record;
  using S = StoredSnapshot;
  return record<S>("StoredSnapshot", field("id", &S::id), field("timestamp", &S::timestamp),
                   field("source_path", &S::source_path),
                   field("source_root_details", &S::source_root_details).or_default().omit_when_default(),
                   field("definition_id", &S::definition_id).absent_in_array().omit_when_absent(),
                   field("definition_name", &S::definition_name).absent_in_array().omit_when_absent(),
                   field("backup_kind", &S::backup_kind).or_value(BackupKind::Incremental),
                   field("backup_set_id", &S::backup_set_id).absent_in_array().omit_when_absent(),
                   field("parent_snapshot_id", &S::parent_snapshot_id).absent_in_array().omit_when_absent(),
                   field("base_full_snapshot_id", &S::base_full_snapshot_id).absent_in_array().omit_when_absent(),
                   field("file_details_os", &S::file_details_os).absent_in_array().omit_when_absent(),
                   field("file_list", &S::file_list).absent_in_array().omit_when_absent(),
                   field<EntriesCodec>("entries", &S::entries).absent_in_array().omit_when_absent());
}

inline auto describe(record::tag<StoredSnapshot>) {
  return describe_stored_snapshot<record::Codec<std::optional<std::vector<ManifestEntry>>>>();
}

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
Result<StoredSnapshotHeader> parse_stored_snapshot_header_file(const std::filesystem::path& path);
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

inline auto describe(record::tag<SnapshotMeta>) {
  using namespace bk::record;
  using M = SnapshotMeta;
  return record<M>("SnapshotMeta", field("id", &M::id), field("timestamp", &M::timestamp),
                   field("source_path", &M::source_path), field("definition_id", &M::definition_id).omit_when_absent(),
                   field("definition_name", &M::definition_name).omit_when_absent(),
                   field("backup_kind", &M::backup_kind).or_value(BackupKind::Incremental),
                   field("backup_set_id", &M::backup_set_id).omit_when_absent(),
                   field("parent_snapshot_id", &M::parent_snapshot_id).omit_when_absent(),
                   field("base_full_snapshot_id", &M::base_full_snapshot_id).omit_when_absent(),
                   field("file_count", &M::file_count), field("total_bytes", &M::total_bytes));
}

Result<SnapshotMeta> parse_snapshot_meta(std::string_view bytes);
std::string encode_snapshot_meta(const SnapshotMeta& meta);

// The summary of a record: its identity fields, with the counts of its file
// list, or counted over its inline items (files only; sizes summed, held at
// the largest 64-bit value).
SnapshotMeta summarize_snapshot(const StoredSnapshot& snapshot);

}  // namespace bk::snapshot
