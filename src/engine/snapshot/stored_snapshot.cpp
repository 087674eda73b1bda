#include "engine/snapshot/stored_snapshot.hpp"

#include <limits>

#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"
#include "engine/snapshot/record_file_source.hpp"

namespace bk::snapshot {

auto describe(record::tag<SourceRootDetails>) {
  using namespace bk::record;
  return record<SourceRootDetails>("SourceRootDetails",
                                   field("source_root_id", &SourceRootDetails::source_root_id).omit_when_absent(),
                                   field("mode", &SourceRootDetails::mode), field("mtime", &SourceRootDetails::mtime));
}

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

auto describe(record::tag<StoredSnapshot>) {
  return describe_stored_snapshot<record::Codec<std::optional<std::vector<ManifestEntry>>>>();
}

auto describe(record::tag<SnapshotMeta>) {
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

const record::RecordCodec<SourceRootDetails>& record_codec(record::tag<SourceRootDetails>) {
  return record::described_codec<SourceRootDetails>();
}
const record::RecordCodec<StoredSnapshot>& record_codec(record::tag<StoredSnapshot>) {
  return record::described_codec<StoredSnapshot>();
}
const record::RecordCodec<SnapshotMeta>& record_codec(record::tag<SnapshotMeta>) {
  return record::described_codec<SnapshotMeta>();
}

namespace {

// Reads `entries` for the header: the value is passed over (its syntax
// checked, nothing built) and only its presence is kept, as an empty list.
struct InlineEntriesPresence {
  using Value = std::optional<std::vector<ManifestEntry>>;
  static void read(record::JsonReader& r, Value& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      r.parse_ident("ull");
      out.reset();
      return;
    }
    r.ignore_value();
    out.emplace();
  }
  template <class J>
  static void read_value(const J& v, Value& out) {
    if (v.is_null()) out.reset();
    else out.emplace();
  }
  static void write(record::JsonWriter& w, const Value&) { w.null(); }
  static nlohmann::json to_value(const Value&) { return nullptr; }
};

const auto& header_description() {
  static const auto d = describe_stored_snapshot<InlineEntriesPresence>();
  return d;
}

// Exactly one list of files: the file list or the inline items.
std::optional<std::string_view> list_rule_failure(const StoredSnapshot& s) {
  if (!s.file_list && !s.entries) return kNoListOfFiles;
  if (s.file_list && s.entries) return kTwoListsOfFiles;
  return std::nullopt;
}

// The record, then the list rule, then only whitespace may follow.
template <class Desc>
Result<StoredSnapshot> read_record(record::JsonReader& r, const Desc& desc) {
  std::optional<std::string_view> rule;
  auto result = record::detail::guarded([&] {
    StoredSnapshot s;
    desc.read(r, s);
    rule = list_rule_failure(s);
    if (!rule) r.end_of_input();
    return s;
  });
  if (result && rule) return fail(EngineError::json(std::string(*rule)));
  return result;
}

Result<StoredSnapshotHeader> as_header(Result<StoredSnapshot>&& read) {
  if (!read) return fail(std::move(read).error());
  StoredSnapshot& s = *read;
  StoredSnapshotHeader h;
  h.has_inline_entries = s.entries.has_value();
  s.entries.reset();
  h.record = std::move(s);
  return h;
}

}  // namespace

Result<StoredSnapshot> parse_stored_snapshot(std::string_view bytes) {
  record::JsonReader r(bytes);
  return read_record(r, record::description_of<StoredSnapshot>());
}

Result<StoredSnapshot> parse_stored_snapshot(record::ByteSource& source) {
  record::JsonReader r(source, kRecordFileBuffer);
  return read_record(r, record::description_of<StoredSnapshot>());
}

Result<StoredSnapshotHeader> parse_stored_snapshot_header(std::string_view bytes) {
  record::JsonReader r(bytes);
  return as_header(read_record(r, header_description()));
}

Result<StoredSnapshotHeader> parse_stored_snapshot_header(record::ByteSource& source) {
  record::JsonReader r(source, kRecordFileBuffer);
  return as_header(read_record(r, header_description()));
}

Result<StoredSnapshotHeader> parse_stored_snapshot_header_file(platform::FileSystem& files,
                                                               const std::filesystem::path& path) {
  auto source = BK_TRY(RecordFileSource::open(files, path));
  return parse_stored_snapshot_header(source);
}

std::string encode_stored_snapshot(const StoredSnapshot& snapshot) { return record::to_json(snapshot); }

Result<SnapshotMeta> parse_snapshot_meta(std::string_view bytes) { return record::from_json<SnapshotMeta>(bytes); }

std::string encode_snapshot_meta(const SnapshotMeta& meta) { return record::to_json(meta); }

SnapshotMeta summarize_snapshot(const StoredSnapshot& s) {
  SnapshotMeta m;
  m.id = s.id;
  m.timestamp = s.timestamp;
  m.source_path = s.source_path;
  m.definition_id = s.definition_id;
  m.definition_name = s.definition_name;
  m.backup_kind = s.backup_kind;
  m.backup_set_id = s.backup_set_id;
  m.parent_snapshot_id = s.parent_snapshot_id;
  m.base_full_snapshot_id = s.base_full_snapshot_id;
  if (s.file_list) {
    m.file_count = s.file_list->files;
    m.total_bytes = s.file_list->bytes;
  } else if (s.entries) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const auto& e : *s.entries) {
      if (e.file_type != FileType::File) continue;
      ++m.file_count;
      m.total_bytes = e.size > kMax - m.total_bytes ? kMax : m.total_bytes + e.size;
    }
  }
  return m;
}

}  // namespace bk::snapshot
