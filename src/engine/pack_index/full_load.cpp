#include "engine/pack_index/full_load.hpp"

#include "engine/pack_index/record_load.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "engine/pack_index/shard_failures.hpp"
#include "engine/pack_index/shard_io.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/pack_index/stored_packs.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::pack_index {

Result<LocationMap> load_durable_pack_index(const store::RepoStore& store) {
  std::vector<std::string> listed = BK_TRY(store::list_repository_keys(store, "index/"));
  LoadedLocations loaded;
  loaded.primary.reserve(listed.size());
  ShardReadFailures failures;
  for (const std::string& key : listed) {
    auto checked = check_durable_index_shard_key(key);
    if (!checked) {
      BK_TRY_VOID(record_shard_read_failure(failures, key, checked.error()));
      continue;
    }
    if (!*checked) continue;
    Status applied = [&]() -> Status {
      Bytes text = BK_TRY(read_durable_index_shard(store, (*checked)->key));
      return load_durable_index_records(util::as_text(text),
                                        loaded);
    }();
    if (!applied) BK_TRY_VOID(record_shard_read_failure(failures, (*checked)->key, applied.error()));
  }
  note_unreadable_index_shards(store, listed, failures);
  LocationMap map = BK_TRY(choose_blob_locations(std::move(loaded), repository_pack_presence(store)));
  if (failures.empty()) return map;

  IdentitySet stored = BK_TRY(list_stored_pack_ids(store));
  IdentitySet described;
  for (const auto& [hash, loc] : map) described.insert(*loc.pack_id);
  const bool prefer_v3 = repository_prefers_v3(store);
  std::uint64_t unreadable = 0;
  for (const std::string& pack_id : stored) {
    if (described.contains(pack_id)) continue;
    auto refs = read_stored_pack_entries(store, pack_id, prefer_v3);
    if (!refs) {
      if (!is_unreadable_data_error(refs.error())) return fail(std::move(refs).error());
      ++unreadable;
      continue;
    }
    auto shared = std::make_shared<const std::string>(pack_id);
    for (const BlobRef& b : *refs) {
      BlobLocation loc{shared, b.offset, b.len, b.uncompressed_len, b.compression, b.frame_file_offset, b.frame_len};
      auto it = map.find(b.hash);
      if (it == map.end())
        map.emplace(b.hash, std::move(loc));
      else if (!stored.contains(*it->second.pack_id))
        it->second = std::move(loc);
    }
  }
  warn_unreadable_packs(unreadable);
  return map;
}

}  // namespace bk::pack_index
