#pragma once
// Reading and writing manifest entries one at a time: a spool row, a list,
// a walk over the inline entries of an older restore-point record that never
// holds more than the entry being visited, and the compact rows of a file list
// being built.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/snapshot/manifest_entry.hpp"
#include "platform/file_system.hpp"

namespace bk::snapshot {

// One entry that makes up the whole input (a spool row); whitespace may follow.
Result<ManifestEntry> read_manifest_entry(std::string_view row);
// A JSON array of entries, in array order; the first bad element ends the read.
Result<std::vector<ManifestEntry>> read_manifest_entries(std::string_view text);

// Appends the entry's compact form.
void write_manifest_entry(std::string& out, const ManifestEntry& entry);

enum class VisitStep : std::uint8_t { Continue, Stop };
enum class WalkEnd : std::uint8_t { Finished, Stopped };
// Gets each entry in turn; answers whether to go on, or an error that ends the walk.
using EntryVisitor = std::function<Result<VisitStep>(ManifestEntry&&)>;

// Walks the `entries` of a restore-point record, handing each element to the
// visitor before the next one is read; every other key is skipped unread. A
// record without `entries` visits nothing. The visitor's error is returned as
// it is; a stop gives `WalkEnd::Stopped` and reads no further.
Result<WalkEnd> walk_record_entries(std::string_view record_bytes, const EntryVisitor& visit);
Result<WalkEnd> walk_record_entries(record::ByteSource& source, const EntryVisitor& visit);
// Reads the record from a file through an 8 KiB buffer.
Result<WalkEnd> walk_record_entries_in_file(platform::FileSystem& files, const std::filesystem::path& path,
                                            const EntryVisitor& visit);

// The JSON array of a file list being built, with its counts: "[" before the
// first entry, "," before each later one; files are counted and their sizes
// summed, the sum held at the largest 64-bit value instead of wrapping.
struct FileListRows {
  std::string bytes;
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  std::uint64_t file_bytes = 0;

  void append(const ManifestEntry& entry);
  // Closes the array ("[]" when nothing was appended) and hands it over; the
  // counts stay.
  std::string take();
};

}  // namespace bk::snapshot
