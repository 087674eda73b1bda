#pragma once
// One record of a root's entry spool, written as the scanner turns scanned
// items into manifest entries and read back in the same order by the backup
// run: an item with its new entry (and, for a file, the fingerprint row to
// stage for the index), or a path carried over without a new entry because
// reading it failed. Written as {"Entry":{...}} or {"Keep":{...}}.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/record/describe.hpp"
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

inline auto describe(record::tag<SpooledCache>) {
  using namespace bk::record;
  using C = SpooledCache;
  return record<C>("SpooledCache", field("root", &C::root), field("path", &C::path), field("method", &C::method),
                   field("identity", &C::identity), field("size", &C::size), field("mtime_ns", &C::mtime_ns),
                   field("ctime_ns", &C::ctime_ns), field("mode", &C::mode), field("hash", &C::hash));
}

// A scanned item with its new manifest entry.
struct OutEntry {
  snapshot::ManifestEntry entry;
  std::optional<SpooledCache> cache;
  bool operator==(const OutEntry&) const = default;
};

inline auto describe(record::tag<OutEntry>) {
  using namespace bk::record;
  return record<OutEntry>("variant OutItem::Entry", field("entry", &OutEntry::entry),
                          field("cache", &OutEntry::cache).absent_in_array().omit_when_absent());
}

// A scanned item carried without a new entry because reading it failed.
struct OutKeep {
  std::string path;
  bool raw_name = false;  // the item's name, as the system gave it, is not valid text
  bool quiet = false;     // no warning was recorded for the failure
  bool operator==(const OutKeep&) const = default;
};

inline auto describe(record::tag<OutKeep>) {
  using namespace bk::record;
  return record<OutKeep>("variant OutItem::Keep", field("path", &OutKeep::path), field("raw_name", &OutKeep::raw_name),
                         field("quiet", &OutKeep::quiet));
}

struct OutItem {
  std::variant<OutEntry, OutKeep> item;
  bool operator==(const OutItem&) const = default;
};

}  // namespace bk::scanner

namespace bk::record {

// The item is an object with exactly one key, the variant's name, whose value
// is the variant's record.
template <>
struct Codec<scanner::OutItem> {
  static void read(JsonReader& r, scanner::OutItem& out);
  static void read_value(const nlohmann::json& v, scanner::OutItem& out);
  static void write(JsonWriter& w, const scanner::OutItem& v);
  static nlohmann::json to_value(const scanner::OutItem& v);
};

}  // namespace bk::record
