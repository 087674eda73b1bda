#pragma once
// The list of files of a restore point kept apart from its record: counts of
// the whole list, the protected roots it covers, and one part per stored part
// object with its content hash, size, item count and the first and last item
// it holds. Written as the `file_list` of the restore-point record; these
// records refuse keys they do not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::snapshot {

// The part objects this version writes and reads.
inline constexpr std::uint32_t kFileListFormat = 1;
// The largest part object: 1 GiB.
inline constexpr std::uint64_t kMaxFileListPartLen = 1073741824;

struct FileListRoot {
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> path;
  bool operator==(const FileListRoot&) const = default;
};

const record::RecordCodec<FileListRoot>& record_codec(record::tag<FileListRoot>);

// Where one item lies in list order: its root (empty when it names none) and path.
struct PartBound {
  std::string root;
  std::string path;
  bool operator==(const PartBound&) const = default;
};

const record::RecordCodec<PartBound>& record_codec(record::tag<PartBound>);

struct FileListPart {
  std::string hash;          // BLAKE3 of the part object
  std::uint64_t len = 0;     // bytes of the part's array text
  std::uint64_t entries = 0;
  PartBound first;
  PartBound last;
  bool operator==(const FileListPart&) const = default;
};

const record::RecordCodec<FileListPart>& record_codec(record::tag<FileListPart>);

struct FileList {
  std::uint32_t format = kFileListFormat;
  std::uint64_t entries = 0;  // files, folders and links
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;    // total size of the files
  std::vector<FileListRoot> roots;
  bool scan_order = false;    // items in scan order rather than list order
  std::vector<FileListPart> parts;
  bool operator==(const FileList&) const = default;
};

const record::RecordCodec<FileList>& record_codec(record::tag<FileList>);

// List order: by root, byte by byte, then by path compared component by
// component at "/" (so "a/b" comes before "a-b"). Negative, zero or positive.
int compare_list_order(const PartBound& a, const PartBound& b);

// The rules of a valid file list of restore point `snapshot_id`: format 1
// (otherwise a `NeedsUpdate` error: a newer program wrote it); canonical part
// hashes, non-zero part counts, part lengths of 1 byte to 1 GiB, `first` not
// after `last`, part counts that add up to `entries`, and `files` not above
// `entries` (otherwise a `RepoCorrupt` error).
Status validate_file_list(std::string_view snapshot_id, const FileList& list);

}  // namespace bk::snapshot
