#pragma once
// The report every file restore ends with: what was restored from which
// restore point to where, under which policies, counters of everything
// written, kept, skipped or failed, and one result per item. It is the answer
// of the restore commands (every entry) and is kept in the repository under
// "restore-reports/<id>.json" (at most 200 entries, problems first; sealed in
// an encrypted repository, since it names every restored path).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/restore/restore_kinds.hpp"
#include "engine/time/rfc3339.hpp"

namespace bk::store {
struct RepoStore;
}

namespace bk::restore {

struct CloudPlaceholderRestoreEntry {
  std::string path;
  std::string target_path;
  std::string provider;
  std::string reason;
  std::uint64_t bytes = 0;
  RestorePlaceholderSemantics semantics = RestorePlaceholderSemantics::ProviderMarker;
  bool operator==(const CloudPlaceholderRestoreEntry&) const = default;
};

const record::RecordCodec<CloudPlaceholderRestoreEntry>& record_codec(record::tag<CloudPlaceholderRestoreEntry>);

struct CloudPlaceholderRestoreSummary {
  std::uint64_t file_count = 0;
  std::uint64_t marker_file_count = 0;
  std::uint64_t materialized_file_count = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> providers;
  std::vector<CloudPlaceholderRestoreEntry> entries;
  bool operator==(const CloudPlaceholderRestoreSummary&) const = default;
};

const record::RecordCodec<CloudPlaceholderRestoreSummary>& record_codec(record::tag<CloudPlaceholderRestoreSummary>);

// One restored or skipped item. Optional values are written as null.
struct RestoreEntryResult {
  std::optional<std::string> source_root_id;
  std::optional<std::string> source_root_label;
  std::optional<std::string> source_root_path;
  std::string path;
  std::string target_path;
  RestoreItemAction action = RestoreItemAction::CreateFile;
  bool written = false;
  std::uint64_t bytes = 0;
  std::int64_t snapshot_mtime = 0;
  std::optional<std::uint64_t> target_size;
  std::optional<std::int64_t> target_mtime;
  std::optional<std::int64_t> size_delta;
  std::optional<std::int64_t> mtime_delta_seconds;
  std::optional<std::string> snapshot_hash;
  std::optional<std::string> target_hash;
  std::optional<bool> content_matches;  // null when not compared
  std::optional<std::string> content_compare_error;
  RestoreDiffStatus diff_status = RestoreDiffStatus::NotCompared;
  std::optional<CloudPlaceholderRestoreEntry> cloud_placeholder;
  bool operator==(const RestoreEntryResult&) const = default;
};

const record::RecordCodec<RestoreEntryResult>& record_codec(record::tag<RestoreEntryResult>);

struct FileRestoreReport {
  std::string id;  // "restore-YYYYMMDD-HHMMSS.mmm" from the UTC start
  std::string snapshot_id;
  std::string item_path;
  std::vector<std::string> item_paths;
  RestoreTargetKind target_kind = RestoreTargetKind::OriginalLocation;
  std::string target_root;
  RestoreReplacementPolicy replacement_policy = RestoreReplacementPolicy::OverwriteAll;
  RestoreParentFolderMode parent_folder_mode = RestoreParentFolderMode::FullHierarchy;
  bool restore_file_metadata = false;
  bool restore_folder_metadata = false;
  bool restore_ntfs_permissions = false;
  bool cancelled = false;
  bool failed = false;
  std::uint64_t files_failed = 0;
  std::optional<std::string> failure_message;  // left out when absent
  std::string started_at;
  std::string completed_at;
  std::uint64_t files_written = 0;
  std::uint64_t files_skipped_existing = 0;
  std::uint64_t files_skipped_unchanged = 0;
  std::uint64_t files_skipped_unsupported_name = 0;
  std::uint64_t files_not_attempted = 0;
  std::uint64_t dirs_processed = 0;
  std::uint64_t file_metadata_restored = 0;
  std::uint64_t folder_metadata_restored = 0;
  std::uint64_t folder_creation_metadata_restored = 0;
  std::uint64_t folder_creation_metadata_missing = 0;
  bool folder_creation_metadata_unavailable = false;
  std::uint64_t ntfs_permissions_restored = 0;
  std::uint64_t ntfs_permissions_missing = 0;
  bool ntfs_permissions_unavailable = false;
  std::uint64_t symlinks_skipped = 0;
  std::uint64_t links_restored = 0;
  std::uint64_t links_unchanged = 0;
  std::uint64_t links_kept = 0;
  std::uint64_t missing_objects = 0;
  std::uint64_t unsafe_paths = 0;
  CloudPlaceholderRestoreSummary cloud_placeholder_restore;
  std::uint64_t bytes_written = 0;
  std::vector<std::string> warnings;
  std::vector<RestoreEntryResult> entries;
  std::uint64_t entries_left_out = 0;  // of the stored copy; 0 in memory
  std::string report_path;             // empty when the report could not be stored
  bool operator==(const FileRestoreReport&) const = default;
};

const record::RecordCodec<FileRestoreReport>& record_codec(record::tag<FileRestoreReport>);

// The stored copy keeps at most this many entries.
inline constexpr std::size_t kStoredReportEntries = 200;

// "restore-" and the UTC time as "YYYYMMDD-HHMMSS.mmm" (27 characters).
std::string restore_report_id(timefmt::UnixNanos started);
// The compact JSON of a report, keys in record order.
std::string serialize_restore_report(const FileRestoreReport& report);
// The repository root's folder of reports.
std::filesystem::path restore_reports_folder(const std::filesystem::path& repository_root);
// "restore-reports/" + id + ".json".
std::string restore_report_key(std::string_view report_id);

// The positions of the entries the stored copy keeps: all of them up to 200;
// otherwise problems (missing content, unsafe paths, files and links not
// written), then kept or skipped items, then written changes, each group in
// report order, with at least 100 places for problems and 50 for skipped
// items when there are that many, and the rest shared out.
std::vector<std::size_t> select_report_entries(const std::vector<RestoreEntryResult>& entries);

// Writes the bytes of the stored copy at a repository key.
using ReportObjectWriter = std::function<Status(std::string_view key, std::string_view bytes)>;

// Stores the report: `report_path` becomes the reports folder of
// `repository_location` + "/" + id + ".json", the chosen entries are written
// through `write` with `entries_left_out` set, and the report then holds all
// its entries again with `entries_left_out` 0. On failure `report_path` is
// emptied and the error returned; the restore itself stands.
Status save_restore_report_with(FileRestoreReport& report, std::string_view repository_location,
                                const ReportObjectWriter& write);

// The same through the repository's store view, sealed under the repository's
// keys. An encrypted repository whose keys are not loaded gets no report
// rather than one in the clear.
Status save_restore_report(FileRestoreReport& report, const store::RepoStore& store, bool repository_encrypted,
                           std::string_view repository_location);

// The sentence for one item's outcome.
std::string_view restore_outcome_reason(RestoreItemAction action);
// "Restore stopped early: {restored} restored, {failed} couldn’t be restored,
// {not processed} not restored. No half-written file was left behind."
std::string restore_stopped_early_message(std::uint64_t entry_count, std::uint64_t restored, std::uint64_t failed,
                                          std::uint64_t processed);

}  // namespace bk::restore
