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

Result<std::optional<PackIndexRecord>> PackIndexObjectReader::next() {
  using record::JsonReader;
  using record::Syntax;
  if (failed_) return fail(*failed_);
  if (done_) return std::optional<PackIndexRecord>();
  auto read = [&]() -> Result<std::optional<PackIndexRecord>> {
    try {
      if (!started_) {
        int c = reader_.peek_ws();
        if (c == JsonReader::kEof) reader_.fail_at_peek(Syntax::EofWhileParsingValue);
        if (c != '[') reader_.fail_invalid_type("a pack-index record array");
        reader_.enter_nested();
        reader_.eat();
        started_ = true;
      }
      if (!reader_.has_next_element(first_)) {
        reader_.leave_nested();
        reader_.end_seq();
        reader_.end_of_input();
        done_ = true;
        return std::optional<PackIndexRecord>();
      }
      PackIndexRecord out;
      record::Codec<PackIndexRecord>::read(reader_, out);
      BK_TRY_VOID(check_pack_index_record(out));
      return std::optional<PackIndexRecord>(std::move(out));
    } catch (record::ReadFailure& f) {
      return fail(EngineError::json(f.text()));
    } catch (record::SourceFailure& f) {
      return fail(std::move(f.error));
    }
  };
  auto result = read();
  if (!result) failed_ = result.error();
  return result;
}

Result<std::vector<PackIndexRecord>> load_pack_index_object(std::string_view text) {
  PackIndexObjectReader reader(text);
  std::vector<PackIndexRecord> out;
  while (auto record = BK_TRY(reader.next())) out.push_back(std::move(*record));
  return out;
}

}  // namespace bk::pack_index
