#pragma once
// One durable pack-index object: a compact JSON array of checked
// `PackIndexRecord`s, stored (sealed first in an encrypted repository) under
// "index/" + the BLAKE3 of the stored bytes + ".json", written once.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/pack_index_find.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/record/record.hpp"

namespace bk::pack_index {

// The object's JSON text: "[", the records separated by ",", "]". Every record
// is checked first; the first broken rule fails the whole write.
Result<std::string> pack_index_object_text(std::span<const PackIndexRecord> records);

// "index/" + the lowercase hexadecimal BLAKE3 of `stored_bytes` + ".json".
std::string pack_index_object_key(std::string_view stored_bytes);

// Reads the records of one object one at a time, each in its object or array
// form and checked right after it is read; the first failure ends the reading.
// A plain object on a local disk is read through an 8 KiB buffer.
class PackIndexObjectReader {
 public:
  explicit PackIndexObjectReader(std::string_view text) : reader_(text, rules()) {}
  explicit PackIndexObjectReader(record::ByteSource& source, std::size_t buffer_size = kIndexReadBuffer)
      : reader_(source, buffer_size, rules()) {}

  // The next record; nothing after the last one.
  Result<std::optional<PackIndexRecord>> next() { return reader_.next(); }

 private:
  static record::ListRules<PackIndexRecord> rules();

  record::ListReader<PackIndexRecord> reader_;
};

// Every record of one object (for callers that need them all at once).
Result<std::vector<PackIndexRecord>> load_pack_index_object(std::string_view text);

}  // namespace bk::pack_index
