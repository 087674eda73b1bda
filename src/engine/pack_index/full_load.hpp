#pragma once
// Loading the whole durable pack index of a repository into one map from blob
// hash to location, for rebuilding the local index. Unlike the strict loaders
// it tolerates damaged shards: they are skipped, reported once and mark the
// index for rebuild, and the blobs of stored packs that no readable shard
// describes are then taken from those packs' own entries.

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

Result<LocationMap> load_durable_pack_index(const store::RepoStore& store);

}  // namespace bk::pack_index
