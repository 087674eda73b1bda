#pragma once
// Repositories with real packs and durable-index shards for the pack-index
// tests: blobs with distinct small contents, packs of the store's own format,
// and helpers to damage or remove what was stored.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/pack_index/shard_io.hpp"
#include "engine/pack/pack_test_support.hpp"

namespace bk::pack_index::test {

using pack::test::TestBlob;

// Blob `n`: a few distinct bytes, stored raw.
inline TestBlob small_blob(std::size_t n) {
  std::string text = fmt::format("blob number {}", n);
  return pack::test::make_blob(Bytes(text.begin(), text.end()), false);
}

// Writes the blobs as one pack in the store's format and gives its record.
inline PackIndexRecord store_pack(const store::RepoStore& s, const std::vector<TestBlob>& blobs) {
  pack::PackBuilder builder = pack::test::builder_of(blobs);
  PackIndexRecord record;
  if (s.keys && s.writer_pack_format >= 3) {
    auto written = pack::write_pack_v3(builder, *s.keys);
    if (!written) throw std::runtime_error(written.error().to_string());
    auto put = pack::put_pack_object(s, *pack::pack_key(written->pack_id), written->bytes, false);
    if (!put) throw std::runtime_error(put.error().to_string());
    record.pack_id = written->pack_id;
    for (const auto& e : written->entries)
      record.blobs.push_back({e.hash, 0, e.len, e.uncompressed_len, e.compression, e.frame_file_offset, e.frame_len});
  } else {
    auto written = pack::write_pack_v2(std::move(builder), s);
    if (!written) throw std::runtime_error(written.error().to_string());
    record.pack_id = written->pack_id;
    for (const auto& e : written->entries)
      record.blobs.push_back({e.hash, e.offset, e.len, e.uncompressed_len, e.compression, 0, 0});
  }
  return record;
}

inline std::string write_shard(const store::RepoStore& s, const std::vector<PackIndexRecord>& records) {
  auto id = write_durable_index_shard(s, records);
  if (!id) throw std::runtime_error(id.error().to_string());
  return *id;
}

inline std::string shard_key(const std::string& id) { return "index/" + id + ".json"; }

// Replaces a stored object's bytes behind the repository's back.
inline void overwrite(const store::RepoStore& s, const std::string& key, std::string_view bytes) {
  auto put = store::write_repository_object(s, key, Bytes(bytes.begin(), bytes.end()));
  if (!put) throw std::runtime_error(put.error().to_string());
}

inline void remove_object(const store::RepoStore& s, const std::string& key) {
  auto gone = store::delete_repository_key(s, key);
  if (!gone) throw std::runtime_error(gone.error().to_string());
}

inline bool object_exists(const store::RepoStore& s, const std::string& key) {
  return *store::repository_object_exists(s, key);
}

}  // namespace bk::pack_index::test
