#include "engine/pack_index/pack_index_object.hpp"

#include "engine/hash/blake3_hash.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/record/record.hpp"

namespace bk::pack_index {

Result<std::string> pack_index_object_text(std::span<const PackIndexRecord> records) {
  for (const auto& r : records) BK_TRY_VOID(check_pack_index_record(r));
  std::string out;
  record::JsonWriter w(out);
  w.begin_array();
  for (const auto& r : records) record::Codec<PackIndexRecord>::write(w, r);
  w.end_array();
  return out;
}

std::string pack_index_object_key(std::string_view stored_bytes) {
  return "index/" + to_hex(Blake3::hash(stored_bytes)) + ".json";
}

record::ListRules<PackIndexRecord> PackIndexObjectReader::rules() {
  return {.expected = "a pack-index record array", .check = check_pack_index_record};
}

Result<std::vector<PackIndexRecord>> load_pack_index_object(std::string_view text) {
  PackIndexObjectReader reader(text);
  std::vector<PackIndexRecord> out;
  while (auto record = BK_TRY(reader.next())) out.push_back(std::move(*record));
  return out;
}

}  // namespace bk::pack_index
