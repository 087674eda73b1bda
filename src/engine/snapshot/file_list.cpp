#include "engine/snapshot/file_list.hpp"

#include <limits>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/record/describe.hpp"

namespace bk::snapshot {

auto describe(record::tag<FileListRoot>) {
  using namespace bk::record;
  return record<FileListRoot>("FileListRoot", field("id", &FileListRoot::id).absent_in_array().omit_when_absent(),
                              field("label", &FileListRoot::label).absent_in_array().omit_when_absent(),
                              field("path", &FileListRoot::path).absent_in_array().omit_when_absent())
      .refuse_unknown_keys();
}

auto describe(record::tag<PartBound>) {
  using namespace bk::record;
  return record<PartBound>("PartBound", field("root", &PartBound::root).or_default().omit_when_default(),
                           field("path", &PartBound::path))
      .refuse_unknown_keys();
}

auto describe(record::tag<FileListPart>) {
  using namespace bk::record;
  return record<FileListPart>("FileListPart", field("hash", &FileListPart::hash), field("len", &FileListPart::len),
                              field("entries", &FileListPart::entries), field("first", &FileListPart::first),
                              field("last", &FileListPart::last))
      .refuse_unknown_keys();
}

auto describe(record::tag<FileList>) {
  using namespace bk::record;
  return record<FileList>("FileList", field("format", &FileList::format), field("entries", &FileList::entries),
                          field("files", &FileList::files), field("bytes", &FileList::bytes),
                          field("roots", &FileList::roots).or_default().omit_when_default(),
                          field("scan_order", &FileList::scan_order).or_default().omit_when_default(),
                          field("parts", &FileList::parts))
      .refuse_unknown_keys();
}

const record::RecordCodec<FileListRoot>& record_codec(record::tag<FileListRoot>) {
  return record::described_codec<FileListRoot>();
}
const record::RecordCodec<PartBound>& record_codec(record::tag<PartBound>) {
  return record::described_codec<PartBound>();
}
const record::RecordCodec<FileListPart>& record_codec(record::tag<FileListPart>) {
  return record::described_codec<FileListPart>();
}
const record::RecordCodec<FileList>& record_codec(record::tag<FileList>) { return record::described_codec<FileList>(); }

namespace {

int compare_paths(std::string_view a, std::string_view b) {
  for (;;) {
    auto sa = a.find('/');
    auto sb = b.find('/');
    int c = a.substr(0, sa).compare(b.substr(0, sb));
    if (c != 0) return c;
    bool a_more = sa != std::string_view::npos;
    bool b_more = sb != std::string_view::npos;
    if (!a_more || !b_more) return a_more == b_more ? 0 : (a_more ? 1 : -1);
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

std::unexpected<EngineError> corrupt(std::string_view snapshot_id, std::string_view reason) {
  return fail_user(ErrorKind::RepoCorrupt,
                   fmt::format("restore point {} could not be read: its record {}", snapshot_id, reason));
}

}  // namespace

int compare_list_order(const PartBound& a, const PartBound& b) {
  int c = a.root.compare(b.root);
  if (c != 0) return c < 0 ? -1 : 1;
  c = compare_paths(a.path, b.path);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Status validate_file_list(std::string_view snapshot_id, const FileList& list) {
  if (list.format != kFileListFormat)
    return fail_user(ErrorKind::NeedsUpdate,
                     fmt::format("restore point {} keeps its list of files in format {}, which needs a newer BrightKeeper",
                                 snapshot_id, list.format));
  std::uint64_t sum = 0;
  for (const auto& part : list.parts) {
    if (!is_lower_hex_digest(part.hash) || part.entries == 0 || part.len == 0 || part.len > kMaxFileListPartLen)
      return corrupt(snapshot_id, "names a part of its list of files that is not valid");
    if (compare_list_order(part.first, part.last) > 0)
      return corrupt(snapshot_id, "names a part whose bounds are reversed");
    if (part.entries > std::numeric_limits<std::uint64_t>::max() - sum)
      return corrupt(snapshot_id, "counts its entries wrongly");
    sum += part.entries;
  }
  if (sum != list.entries) return corrupt(snapshot_id, "counts its entries wrongly");
  if (list.files > list.entries) return corrupt(snapshot_id, "counts too many entries");
  return {};
}

}  // namespace bk::snapshot
