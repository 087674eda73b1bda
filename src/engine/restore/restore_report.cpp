#include "engine/restore/restore_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/record/describe.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"
#include "engine/store/repo_store.hpp"
#include "engine/time/compact_stamp.hpp"

namespace bk::restore {

auto describe(record::tag<CloudPlaceholderRestoreEntry>) {
  using namespace bk::record;
  using E = CloudPlaceholderRestoreEntry;
  return record<E>("CloudPlaceholderRestoreEntry", field("path", &E::path), field("target_path", &E::target_path),
                   field("provider", &E::provider), field("reason", &E::reason), field("bytes", &E::bytes),
                   field("semantics", &E::semantics));
}

auto describe(record::tag<CloudPlaceholderRestoreSummary>) {
  using namespace bk::record;
  using S = CloudPlaceholderRestoreSummary;
  return record<S>("CloudPlaceholderRestoreSummary", field("file_count", &S::file_count),
                   field("marker_file_count", &S::marker_file_count),
                   field("materialized_file_count", &S::materialized_file_count), field("bytes", &S::bytes),
                   field("providers", &S::providers), field("entries", &S::entries));
}

auto describe(record::tag<RestoreEntryResult>) {
  using namespace bk::record;
  using E = RestoreEntryResult;
  return record<E>("RestoreEntryResult", field("source_root_id", &E::source_root_id),
                   field("source_root_label", &E::source_root_label), field("source_root_path", &E::source_root_path),
                   field("path", &E::path), field("target_path", &E::target_path), field("action", &E::action),
                   field("written", &E::written), field("bytes", &E::bytes), field("snapshot_mtime", &E::snapshot_mtime),
                   field("target_size", &E::target_size), field("target_mtime", &E::target_mtime),
                   field("size_delta", &E::size_delta), field("mtime_delta_seconds", &E::mtime_delta_seconds),
                   field("snapshot_hash", &E::snapshot_hash), field("target_hash", &E::target_hash),
                   field("content_matches", &E::content_matches),
                   field("content_compare_error", &E::content_compare_error), field("diff_status", &E::diff_status),
                   field("cloud_placeholder", &E::cloud_placeholder).omit_when_absent());
}

auto describe(record::tag<FileRestoreReport>) {
  using namespace bk::record;
  using R = FileRestoreReport;
  return record<R>(
      "FileRestoreReport", field("id", &R::id), field("snapshot_id", &R::snapshot_id), field("item_path", &R::item_path),
      field("item_paths", &R::item_paths), field("target_kind", &R::target_kind), field("target_root", &R::target_root),
      field("replacement_policy", &R::replacement_policy), field("parent_folder_mode", &R::parent_folder_mode),
      field("restore_file_metadata", &R::restore_file_metadata),
      field("restore_folder_metadata", &R::restore_folder_metadata),
      field("restore_ntfs_permissions", &R::restore_ntfs_permissions), field("cancelled", &R::cancelled),
      field("failed", &R::failed), field("files_failed", &R::files_failed),
      field("failure_message", &R::failure_message).omit_when_absent(), field("started_at", &R::started_at),
      field("completed_at", &R::completed_at), field("files_written", &R::files_written),
      field("files_skipped_existing", &R::files_skipped_existing),
      field("files_skipped_unchanged", &R::files_skipped_unchanged),
      field("files_skipped_unsupported_name", &R::files_skipped_unsupported_name),
      field("files_not_attempted", &R::files_not_attempted), field("dirs_processed", &R::dirs_processed),
      field("file_metadata_restored", &R::file_metadata_restored),
      field("folder_metadata_restored", &R::folder_metadata_restored),
      field("folder_creation_metadata_restored", &R::folder_creation_metadata_restored),
      field("folder_creation_metadata_missing", &R::folder_creation_metadata_missing),
      field("folder_creation_metadata_unavailable", &R::folder_creation_metadata_unavailable),
      field("ntfs_permissions_restored", &R::ntfs_permissions_restored),
      field("ntfs_permissions_missing", &R::ntfs_permissions_missing),
      field("ntfs_permissions_unavailable", &R::ntfs_permissions_unavailable),
      field("symlinks_skipped", &R::symlinks_skipped), field("links_restored", &R::links_restored),
      field("links_unchanged", &R::links_unchanged), field("links_kept", &R::links_kept),
      field("missing_objects", &R::missing_objects), field("unsafe_paths", &R::unsafe_paths),
      field("cloud_placeholder_restore", &R::cloud_placeholder_restore), field("bytes_written", &R::bytes_written),
      field("warnings", &R::warnings), field("entries", &R::entries), field("entries_left_out", &R::entries_left_out),
      field("report_path", &R::report_path));
}

const record::RecordCodec<CloudPlaceholderRestoreEntry>& record_codec(record::tag<CloudPlaceholderRestoreEntry>) {
  return record::described_codec<CloudPlaceholderRestoreEntry>();
}
const record::RecordCodec<CloudPlaceholderRestoreSummary>& record_codec(record::tag<CloudPlaceholderRestoreSummary>) {
  return record::described_codec<CloudPlaceholderRestoreSummary>();
}
const record::RecordCodec<RestoreEntryResult>& record_codec(record::tag<RestoreEntryResult>) {
  return record::described_codec<RestoreEntryResult>();
}
const record::RecordCodec<FileRestoreReport>& record_codec(record::tag<FileRestoreReport>) {
  return record::described_codec<FileRestoreReport>();
}

namespace {

enum class Group { Problem, Written, Rest };

Group group_of(const RestoreEntryResult& e) {
  using A = RestoreItemAction;
  switch (e.action) {
    case A::MissingObject:
    case A::UnsafePath: return Group::Problem;
    case A::CreateFile:
    case A::OverwriteExisting:
    case A::CreateLink: return e.written ? Group::Written : Group::Problem;
    case A::CreateDirectory: return Group::Written;
    default: return Group::Rest;
  }
}

}  // namespace

std::string restore_report_id(timefmt::UnixNanos started) { return "restore-" + timefmt::compact_utc_stamp(started); }

std::string serialize_restore_report(const FileRestoreReport& report) { return record::to_json(report); }

std::filesystem::path restore_reports_folder(const std::filesystem::path& repository_root) {
  return repository_root / "restore-reports";
}

std::string restore_report_key(std::string_view report_id) { return fmt::format("restore-reports/{}.json", report_id); }

std::vector<std::size_t> select_report_entries(const std::vector<RestoreEntryResult>& entries) {
  std::vector<std::size_t> chosen;
  if (entries.size() <= kStoredReportEntries) {
    chosen.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) chosen[i] = i;
    return chosen;
  }
  std::vector<std::size_t> problems, written, rest;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& group = [&]() -> std::vector<std::size_t>& {
      switch (group_of(entries[i])) {
        case Group::Problem: return problems;
        case Group::Written: return written;
        default: return rest;
      }
    }();
    if (group.size() < kStoredReportEntries) group.push_back(i);
  }
  const std::size_t n = kStoredReportEntries;
  std::size_t p = problems.size(), s = rest.size(), w = written.size();
  w = std::min(w, n - std::min<std::size_t>(p, 100) - std::min<std::size_t>(s, 50));
  p = std::min(p, n - std::min<std::size_t>(s, 50) - w);
  s = std::min(s, n - w - p);
  chosen.insert(chosen.end(), problems.begin(), problems.begin() + static_cast<std::ptrdiff_t>(p));
  chosen.insert(chosen.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(s));
  chosen.insert(chosen.end(), written.begin(), written.begin() + static_cast<std::ptrdiff_t>(w));
  return chosen;
}

Status save_restore_report_with(FileRestoreReport& report, std::string_view repository_location,
                                const ReportObjectWriter& write) {
  report.report_path =
      fmt::format("{}/{}.json", restore_reports_folder(std::filesystem::path(repository_location)).string(), report.id);
  std::vector<std::size_t> chosen = select_report_entries(report.entries);
  std::vector<RestoreEntryResult> all = std::move(report.entries);
  report.entries.clear();
  report.entries.reserve(chosen.size());
  for (std::size_t i : chosen) report.entries.push_back(all[i]);
  report.entries_left_out = all.size() - chosen.size();
  std::string bytes = serialize_restore_report(report);
  report.entries = std::move(all);
  report.entries_left_out = 0;
  Status written = write(restore_report_key(report.id), bytes);
  if (!written) report.report_path.clear();
  return written;
}

Status save_restore_report(FileRestoreReport& report, const store::RepoStore& store, bool repository_encrypted,
                           std::string_view repository_location) {
  return save_restore_report_with(report, repository_location, [&](std::string_view key, std::string_view bytes) -> Status {
    if (repository_encrypted && !store.keys)
      return fail_other("the restore report was not saved because the backup's keys are not loaded to seal it");
    return store::put_sealed_durable_object(
        store, key, util::as_bytes(bytes));
  });
}

std::string_view restore_outcome_reason(RestoreItemAction action) {
  using A = RestoreItemAction;
  switch (action) {
    case A::CreateFile: return "Restored a file that was missing at the target.";
    case A::OverwriteExisting: return "Replaced an existing file according to the selected restore policy.";
    case A::ExistingLikelyUnchanged: return "Existing target looked unchanged during preview.";
    case A::SkipExisting: return "Skipped because the target file already existed.";
    case A::SkipUnchanged: return "Skipped because the target already matched the restore point.";
    case A::CreateDirectory: return "Created or confirmed a restore folder.";
    case A::CreateLink: return "Made a link that was missing at the target.";
    case A::SkipSymlink: return "Skipped a link saved without its target or made by another kind of computer.";
    case A::SkipUnsupportedName: return "Skipped because this computer cannot use the item's name.";
    case A::MissingObject: return "The restore point referenced content that was unavailable.";
    case A::UnsafePath: return "Skipped because the path would escape the restore target.";
  }
  return "Restored a file that was missing at the target.";
}

std::string restore_stopped_early_message(std::uint64_t entry_count, std::uint64_t restored, std::uint64_t failed,
                                          std::uint64_t processed) {
  std::uint64_t not_restored = entry_count > processed ? entry_count - processed : 0;
  return fmt::format(
      "Restore stopped early: {} restored, {} couldn\u2019t be restored, {} not restored. No half-written file was "
      "left behind.",
      restored, failed, not_restored);
}

}  // namespace bk::restore
