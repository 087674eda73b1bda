#pragma once
// Loading whole durable pack-index objects into one map from blob hash to
// location. Every record is checked before it is used. The first location of
// a blob becomes its primary one; locations in other packs are kept as
// alternatives (a repeat in the same pack is ignored), and once everything is
// loaded one location is chosen per blob: candidates sorted by pack id (a
// stable sort), the first whose pack is present; when none is, the first in
// sorted order. Presence is asked at most once per pack and load.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/crypto/repository_keys.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::pack_index {

struct LoadedLocations {
  LocationMap primary;
  std::unordered_map<std::string, std::vector<BlobLocation>, IdentityHash, std::equal_to<>> alternatives;
};

// Applies one object's records; records read before a failure stay applied.
Status load_durable_index_records(std::string_view text, LoadedLocations& out);
Status load_durable_index_records(record::ByteSource& source, LoadedLocations& out);

// Whether a pack is present; an error ends the load.
using PackPresence = std::function<Result<bool>(const std::string& pack_id)>;

// Chooses one location per blob that has alternatives; gives the primary map.
Result<LocationMap> choose_blob_locations(LoadedLocations loaded, const PackPresence& present);

// The repository's presence test: the pack key exists (stat); a
// non-canonical id counts as absent.
PackPresence repository_pack_presence(const store::RepoStore& store);

// Every shard of the repository, or the first error (no shard is skipped).
Result<LocationMap> load_durable_pack_index_strict(const store::RepoStore& store);
Result<std::vector<PackIndexRecord>> list_durable_pack_index_records(const store::RepoStore& store);

// Every shard of a local index folder; a folder that cannot be found loads as
// empty. Presence: the same relative file in the sibling "packs" folder.
Result<LocationMap> load_durable_pack_index_from_folder(const crypto::RepositoryKeys* keys,
                                                        const std::filesystem::path& folder,
                                                        platform::FileSystem& files);

// Writes all remaining records as one shard, runs `file_list_gc_pass`, then
// deletes every other shard. A failure after the write leaves the new shard
// beside some old ones; loaders then meet the same records twice.
Status replace_durable_index_with_single_shard(const store::RepoStore& store, std::span<const PackIndexRecord> records,
                                               const std::function<Status()>& file_list_gc_pass);

}  // namespace bk::pack_index
