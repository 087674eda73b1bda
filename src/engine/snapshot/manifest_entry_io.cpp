#include "engine/snapshot/manifest_entry_io.hpp"

#include <limits>
#include <optional>

#include "engine/record/record.hpp"
#include "engine/snapshot/record_file_source.hpp"

namespace bk::snapshot {
namespace {

// Ends the reading of a walk at once; the outcome is already recorded.
struct WalkEnded {};

Result<WalkEnd> walk(record::JsonReader& r, const EntryVisitor& visit) {
  std::optional<EngineError> visitor_error;
  bool stopped = false;
  try {
    auto finished = record::detail::guarded([&] {
      r.begin_map("a restore point record");
      bool first = true;
      bool seen_entries = false;
      while (r.has_next_key(first)) {
        r.eat();
        bool is_entries = r.parse_str() == "entries";
        if (is_entries && seen_entries) {
          r.settle_map_for_failure();
          r.fail_data("duplicate field `entries`");
        }
        r.parse_object_colon();
        if (!is_entries) {
          r.ignore_value();
          continue;
        }
        seen_entries = true;
        r.begin_seq("a list of files");
        bool first_entry = true;
        while (r.has_next_element(first_entry)) {
          ManifestEntry entry;
          record::read_value(r, entry);
          auto step = visit(std::move(entry));
          if (!step) {
            visitor_error = std::move(step).error();
            throw WalkEnded{};
          }
          if (*step == VisitStep::Stop) {
            stopped = true;
            throw WalkEnded{};
          }
        }
        r.leave_nested();
        r.end_seq();
      }
      r.leave_nested();
      r.end_map();
      r.end_of_input();
      return WalkEnd::Finished;
    });
    return finished;
  } catch (WalkEnded&) {
    if (visitor_error) return fail(std::move(*visitor_error));
    return WalkEnd::Stopped;
  }
}

}  // namespace

Result<ManifestEntry> read_manifest_entry(std::string_view row) { return record::from_json<ManifestEntry>(row); }

Result<std::vector<ManifestEntry>> read_manifest_entries(std::string_view text) {
  return record::from_json<std::vector<ManifestEntry>>(text);
}

void write_manifest_entry(std::string& out, const ManifestEntry& entry) { record::write_json(out, entry); }

Result<WalkEnd> walk_record_entries(std::string_view record_bytes, const EntryVisitor& visit) {
  record::JsonReader r(record_bytes);
  return walk(r, visit);
}

Result<WalkEnd> walk_record_entries(record::ByteSource& source, const EntryVisitor& visit) {
  record::JsonReader r(source, kRecordFileBuffer);
  return walk(r, visit);
}

Result<WalkEnd> walk_record_entries_in_file(platform::FileSystem& files, const std::filesystem::path& path,
                                            const EntryVisitor& visit) {
  auto source = BK_TRY(RecordFileSource::open(files, path));
  return walk_record_entries(source, visit);
}

void FileListRows::append(const ManifestEntry& entry) {
  bytes.push_back(entries == 0 ? '[' : ',');
  write_manifest_entry(bytes, entry);
  ++entries;
  if (entry.file_type == FileType::File) {
    ++files;
    file_bytes = entry.size > std::numeric_limits<std::uint64_t>::max() - file_bytes
                     ? std::numeric_limits<std::uint64_t>::max()
                     : file_bytes + entry.size;
  }
}

std::string FileListRows::take() {
  if (entries == 0) bytes.assign(1, '[');
  bytes.push_back(']');
  return std::move(bytes);
}

}  // namespace bk::snapshot
