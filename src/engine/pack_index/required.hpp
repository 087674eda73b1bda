#pragma once
// Resolving the blobs a restore, a check or a backup needs to the packs that
// hold them, through the repository's durable pack index.
//
// One pass reads the shards in listing order (on remote storage in batches of
// 16 read in parallel, always applied in order on the calling thread) and
// stops once every wanted blob has a location; the first location met wins.
// Then the packs named are checked to exist (once per pack; on remote storage
// by up to 32 threads). Blobs whose pack is gone are looked for again in one
// further pass for all of them, ignoring every pack found missing, until no
// location lands in a missing pack. When a shard was unreadable, the stored
// packs themselves are scanned for what the index did not place (see
// scan_cache.hpp). A blob that nothing places is simply absent from the result.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

inline constexpr std::size_t kShardBatch = 16;
inline constexpr std::size_t kPresenceWorkers = 32;

// Every id must be canonical ("restore requested a noncanonical blob identity
// {id}"); an empty set is answered without reading anything.
Result<LocationMap> resolve_required_blobs(const store::RepoStore& store, const IdentitySet& required,
                                           const CancelCheck& cancel = {});

// One blob: the first location in listing order whose pack exists, or none.
Result<std::optional<BlobLocation>> resolve_blobs_from_durable_index(const store::RepoStore& store,
                                                                     std::string_view id,
                                                                     const CancelCheck& cancel = {});

// Blob locations the local index holds (the first answer of every lookup).
class LocalBlobLookup {
 public:
  virtual ~LocalBlobLookup() = default;
  virtual Result<LocationMap> lookup_blob_locations(const IdentitySet& ids) = 0;
};

// One pending entry of a backup run that may reuse stored chunks.
struct CarryForwardEntry {
  std::string path;
  bool reuses_stored_chunks = false;
  std::vector<std::string> chunk_ids;
};

// For one batch of pending entries: asks the local index, resolves what it
// lacks through the durable index, and hands each entry to `builder` with the
// merged locations; an entry that reuses chunks is handed over only when every
// one of its chunks has a location, else its path joins `left_without_locations`.
Status resolve_carry_forward_locations(const store::RepoStore& store, std::span<const CarryForwardEntry> batch,
                                       LocalBlobLookup& local,
                                       const std::function<Status(const CarryForwardEntry&, const LocationMap&)>& builder,
                                       std::vector<std::string>& left_without_locations);

}  // namespace bk::pack_index
