#include "engine/snapshot/manifest_entry.hpp"

#include "engine/record/describe.hpp"

namespace bk::snapshot {

// The array form needs the first 11 values (through `hash`, which may be null);
// the last five may be left off.
auto describe(record::tag<ManifestEntry>) {
  using namespace bk::record;
  using E = ManifestEntry;
  return record<E>("ManifestEntry", field("source_root_id", &E::source_root_id).omit_when_absent(),
                   field("source_root_label", &E::source_root_label).omit_when_absent(),
                   field("source_root_path", &E::source_root_path).omit_when_absent(),
                   field("path", &E::path),
                   field("file_type", &E::file_type),
                   field("size", &E::size),
                   field("mtime", &E::mtime),
                   field("mtime_ns", &E::mtime_ns).omit_when_absent(),
                   field("created_at", &E::created_at).omit_when_absent(),
                   field("mode", &E::mode),
                   field("hash", &E::hash),  // always written, null when absent
                   field("ntfs_security_descriptor", &E::ntfs_security_descriptor).absent_in_array().omit_when_absent(),
                   field("cloud_placeholder", &E::cloud_placeholder).absent_in_array().omit_when_absent(),
                   field("chunks", &E::chunks).absent_in_array().omit_when_absent(),
                   field("details", &E::details).absent_in_array().omit_when_absent(),
                   field("details_unknown", &E::details_unknown).or_default().omit_when_default());
}

const record::RecordCodec<ManifestEntry>& record_codec(record::tag<ManifestEntry>) {
  return record::described_codec<ManifestEntry>();
}

}  // namespace bk::snapshot
