#pragma once
// What a pass over the durable pack index does with a shard it cannot use.
// A vanished shard (a not-found error) is skipped quietly; a damaged one (a
// corruption error: altered bytes, bad JSON, broken record rules, a seal that
// does not open) is recorded and the pass goes on; anything else (a failing
// disk or network, a cancellation) ends the pass with its own error.
// Damaged shards are reported once on standard error and mark the durable
// index for rebuild with "repair-jobs/markers/durable-index-rebuild.json".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

inline constexpr std::string_view kDurableIndexRebuildMarker = "repair-jobs/markers/durable-index-rebuild.json";

// The shards of one pass that could not be read.
struct ShardReadFailures {
  std::vector<std::string> keys;
  std::optional<std::string> first;  // "{key}: {error}" of the first failure
  bool empty() const { return keys.empty(); }
};

// Skips, records as damaged, or hands the error back to end the pass.
Status record_shard_read_failure(ShardReadFailures& failures, std::string_view key, const EngineError& error);

// True for a failure that makes a stored pack unreadable rather than ending a
// scan: a not-found or a corruption error (I/O invalid-data and
// unexpected-end-of-file, JSON errors, failed format checks, `RepoCorrupt` and
// `StoredDataMissing`). A failure to read (disk, network, permission) is not.
bool is_unreadable_data_error(const EngineError& error);

// Prints "[brightkeeper] WARN: {n} backup index file(s) could not be read and
// were skipped; first: {first}" and writes the rebuild marker; a failed
// marker write is only warned about. Never fails.
void report_index_rebuild_mark_failure(const ShardReadFailures& failures, const store::RepoStore& store);

// Writes the rebuild marker: {"started_at": the current UTC time}.
Status mark_durable_index_rebuild(const store::RepoStore& store);

// "[brightkeeper] WARN: {n} pack(s) could not be read while looking for data
// the backup index did not place", when `count` is above 0.
void warn_unreadable_packs(std::uint64_t count);

}  // namespace bk::pack_index
