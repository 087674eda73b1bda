#include "engine/restore/restore_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"
#include "engine/store/repo_store.hpp"
#include "engine/time/compact_stamp.hpp"

namespace bk::restore {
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
