#pragma once
// The packs a repository stores, and the entries a stored pack lists about
// itself (its version-3 segment index or its version-2 trailer). These are
// what the index code falls back on when the durable pack index lost records.

#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

// Every key under "packs/" that is exactly the pack key of its last segment
// gives that segment; anything else under "packs/" is ignored.
Result<IdentitySet> list_stored_pack_ids(const store::RepoStore& store);

// One `BlobRef` per entry of the pack's own table. With `prefer_v3` the pack is
// first opened as version 3; a pack that is not in that format is read as
// version 2. A plaintext pack is read in place or by ranges (only its trailer),
// a sealed one whole and checked against its id.
Result<std::vector<BlobRef>> read_stored_pack_entries(const store::RepoStore& store, std::string_view pack_id,
                                                      bool prefer_v3);

// Whether the repository stores version-3 packs: keys and a pack format above 2.
bool repository_prefers_v3(const store::RepoStore& store);

}  // namespace bk::pack_index
