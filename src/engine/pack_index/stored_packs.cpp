#include "engine/pack_index/stored_packs.hpp"

#include "engine/pack/pack_file.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/pack_index/shard_failures.hpp"

namespace bk::pack_index {

Result<IdentitySet> list_stored_pack_ids(const store::RepoStore& store) {
  IdentitySet out;
  for (const std::string& key : BK_TRY(store::list_repository_keys(store, "packs/"))) {
    std::string_view id = std::string_view(key).substr(key.rfind('/') + 1);
    auto expected = pack::pack_key(id);
    if (expected && *expected == key) out.emplace(id);
  }
  return out;
}

bool repository_prefers_v3(const store::RepoStore& store) { return store.keys && store.writer_pack_format > 2; }

Result<std::vector<BlobRef>> read_stored_pack_entries(const store::RepoStore& store, std::string_view pack_id,
                                                      bool prefer_v3) {
  std::vector<BlobRef> out;
  if (prefer_v3) {
    auto v3 = pack::open_pack_v3(store, pack_id);
    if (v3) {
      out.reserve(v3->entries().size());
      for (const auto& e : v3->entries())
        out.push_back(BlobRef{e.hash, 0, e.len, e.uncompressed_len, e.compression, e.frame_file_offset, e.frame_len});
      return out;
    }
    // A failing back end ends the read; a pack in the other format, or a damaged one, is tried as version 2.
    if (!is_unreadable_data_error(v3.error())) return fail(std::move(v3).error());
  }
  auto loaded = BK_TRY(pack::load_pack_reader(store, pack_id, false, pack::unlimited_parse_budget()));
  out.reserve(loaded.reader.entries().size());
  for (const auto& e : loaded.reader.entries())
    out.push_back(BlobRef{e.hash, e.offset, e.len, e.uncompressed_len, e.compression, 0, 0});
  return out;
}

}  // namespace bk::pack_index
