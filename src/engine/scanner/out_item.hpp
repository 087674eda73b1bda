#pragma once
// One record of a root's entry spool, written as the scanner turns scanned
// items into manifest entries and read back in the same order by the backup
// run: an item with its new entry (and, for a file, the fingerprint row to
// stage for the index), or a path carried over without a new entry because
// reading it failed. Written as {"Entry":{...}} or {"Keep":{...}}: the key names
// the variant (exactly; a bare name is not accepted) and its value holds the
// variant's members, which also read from the array of their values.
//
//   SpooledCache  {"root", "path", "method", "identity", "size" u64, "mtime_ns" i64,
//                  "ctime_ns" i64, "mode" u32, "hash"}, all required
//   Entry         {"entry": ManifestEntry, "cache": SpooledCache (optional, left out when absent)}
//   Keep          {"path", "raw_name" bool, "quiet" bool}, all required

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/record/record_codec.hpp"
#include "engine/snapshot/manifest_entry.hpp"

namespace bk::scanner {

// The fingerprint row of one file as it will stand in the index's file
// fingerprint table once the backup is finished (without its repository and
// scope, which come from the run).
struct SpooledCache {
  std::string root;  // the protected root's identifier
  std::string path;
  std::string method;
  std::string identity;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint32_t mode = 0;
  std::string hash;  // the content digest recorded for the file
  bool operator==(const SpooledCache&) const = default;
};

// A scanned item with its new manifest entry.
struct OutEntry {
  snapshot::ManifestEntry entry;
  std::optional<SpooledCache> cache;
  bool operator==(const OutEntry&) const = default;
};

// A scanned item carried without a new entry because reading it failed.
struct OutKeep {
  std::string path;
  bool raw_name = false;  // the item's name, as the system gave it, is not valid text
  bool quiet = false;     // no warning was recorded for the failure
  bool operator==(const OutKeep&) const = default;
};

struct OutItem {
  std::variant<OutEntry, OutKeep> item;
  bool operator==(const OutItem&) const = default;
};

const record::RecordCodec<SpooledCache>& record_codec(record::tag<SpooledCache>);
const record::RecordCodec<OutEntry>& record_codec(record::tag<OutEntry>);
const record::RecordCodec<OutKeep>& record_codec(record::tag<OutKeep>);
const record::RecordCodec<OutItem>& record_codec(record::tag<OutItem>);

}  // namespace bk::scanner
