#pragma once
// The memory (one per engine context, reached through the store view) of one
// repository's unreadable durable-index shards and of the blobs found by
// scanning its stored packs. It keeps the
// consequences of a damaged index in check: each unreadable shard is reported
// (and the index marked for rebuild) once, is not read again while the memory
// is current, and each stored pack is scanned at most once for blobs that no
// readable shard places. The memory belongs to one repository and one exact
// listing of "index/"; it is replaced when either changes or after 600
// seconds without use. Any number of threads may use it; one of them scans
// packs at a time, the others wait (cancellably) and then look at what it found.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/pack_index/shard_failures.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

// Polled while waiting and between packs; true means stop.
using CancelCheck = std::function<bool()>;

inline constexpr std::size_t kScanFoundBlobLimit = 4'000'000;

// The shards known to be unreadable for this listing (empty when the memory
// belongs to another repository or listing, or is stale). Never replaces it.
IdentitySet cached_unreadable_index_shards(const store::RepoStore& store, const std::vector<std::string>& listed);

// Remembers the pass's failed shards; reports them and marks the index for
// rebuild when at least one was not remembered yet.
void note_unreadable_index_shards(const store::RepoStore& store, const std::vector<std::string>& listed,
                                  const ShardReadFailures& failures);

// Looks for the `wanted` blobs that `out` does not hold yet in what earlier
// scans found, then in the stored packs not scanned yet, and adds what it
// finds. Also remembers and reports the pass's failed shards. Blobs that stay
// missing are not an error. Fails with "the backup index read was cancelled"
// (`Cancelled`), with a listing error, or with a pack read error that is not
// one of damaged data (that pack stays pending for a later call).
Status place_unindexed_blobs(const store::RepoStore& store, const std::vector<std::string>& listed,
                             const ShardReadFailures& failures, const IdentitySet& known_unreadable,
                             const IdentitySet& wanted, LocationMap& out, const CancelCheck& cancel = {});

// The "cancelled" error of index reads.
EngineError index_read_cancelled();

// The empty memory of a new engine context.
struct IndexMemory;
std::shared_ptr<IndexMemory> make_index_memory();

// Forgets everything (for tests that need a fresh memory, and for callers that
// know the repository changed under them).
void reset_durable_index_scan_cache(context::EngineContext& context);
// Makes the memory look unused for `age` (to test expiry).
void age_durable_index_scan_cache(context::EngineContext& context, std::chrono::seconds age);

}  // namespace bk::pack_index
