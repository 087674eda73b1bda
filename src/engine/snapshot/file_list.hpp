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
#include "engine/record/describe.hpp"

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

inline auto describe(record::tag<FileListRoot>) {
  using namespace bk::record;
  return record<FileListRoot>("FileListRoot", field("id", &FileListRoot::id).absent_in_array().omit_when_absent(),
                              field("label", &FileListRoot::label).absent_in_array().omit_when_absent(),
                              field("path", &FileListRoot::path).absent_in_array().omit_when_absent())
      .refuse_unknown_keys();
}

// Where one item lies in list order: its root (empty when it names none) and path.
struct PartBound {
  std::string root;
  std::string path;
  bool operator==(const PartBound&) const = default;
};

inline auto describe(record::tag<PartBound>) {
  using namespace bk::record;
  return record<PartBound>("PartBound", field("root", &PartBound::root).or_default().omit_when_default(),
                           field("path", &PartBound::path))
      .refuse_unknown_keys();
}

struct FileListPart {
  std::string hash;          // BLAKE3 of the part object
  std::uint64_t len = 0;     // bytes of the part's array text
  std::uint64_t entries = 0;
  PartBound first;
  PartBound last;
  bool operator==(const FileListPart&) const = default;
};

inline auto describe(record::tag<FileListPart>) {
  using namespace bk::record;
  return record<FileListPart>("FileListPart", field("hash", &FileListPart::hash), field("len", &FileListPart::len),
                              field("entries", &FileListPart::entries), field("first", &FileListPart::first),
                              field("last", &FileListPart::last))
      .refuse_unknown_keys();
}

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

inline auto describe(record::tag<FileList>) {
  using namespace bk::record;
  return record<FileList>("FileList", field("format", &FileList::format), field("entries", &FileList::entries),
                          field("files", &FileList::files), field("bytes", &FileList::bytes),
                          field("roots", &FileList::roots).or_default().omit_when_default(),
                          field("scan_order", &FileList::scan_order).or_default().omit_when_default(),
                          field("parts", &FileList::parts))
      .refuse_unknown_keys();
}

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
