#include "engine/pack_index/required.hpp"

#include <fmt/format.h>

#include "engine/pack/scoped_workers.hpp"
#include "engine/pack_index/pack_index_find.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/pack_index/pack_presence.hpp"
#include "engine/pack_index/shard_io.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::pack_index {
namespace {

using util::as_text;

// The listing of "index/" and what one resolution reads of it.
struct Listing {
  std::vector<std::string> keys;
  IdentitySet skip;  // shards remembered as unreadable
  bool parallel = false;
};

Result<Listing> list_index(const store::RepoStore& store) {
  Listing l;
  l.keys = BK_TRY(store::list_repository_keys(store, "index/"));
  l.skip = cached_unreadable_index_shards(store, l.keys);
  l.parallel = l.keys.size() >= 2 && store::repository_has_packs_folder(store);
  return l;
}

// A shard as read: its JSON text, or an open local file read as a stream.
struct ShardInput {
  Bytes text;
  std::optional<LocalShardFile> file;
};

Result<ShardInput> read_shard(const store::RepoStore& store, const ShardKey& shard, bool may_stream) {
  ShardInput in;
  if (may_stream && !store.keys) {
    if (auto file = BK_TRY(store::open_local_repository_file(store, shard.key))) {
      in.file.emplace(BK_TRY(open_local_durable_index_shard(shard.id, std::move(*file))));
      return in;
    }
  }
  in.text = BK_TRY(read_durable_index_shard(store, shard.key));
  return in;
}

// Reads the shards of the listing in order, hands each to `apply` and stops
// once `complete` says so. Unreadable shards go to `failures`.
template <class Apply, class Complete>
Status scan_shards(const store::RepoStore& store, const Listing& listing, ShardReadFailures& failures,
                   const CancelCheck& cancel, Apply&& apply, Complete&& complete) {
  auto applied = [&](const ShardKey& shard, Result<ShardInput> input) -> Status {
    Status s = input ? apply(*input) : Status(fail(std::move(input).error()));
    if (!s) BK_TRY_VOID(record_shard_read_failure(failures, shard.key, s.error()));
    return {};
  };
  std::vector<ShardKey> batch;
  auto run_batch = [&]() -> Status {
    std::vector<std::optional<Result<ShardInput>>> read(batch.size());
    pack::run_scoped_workers(batch.size(), [&](std::size_t i) { read[i].emplace(read_shard(store, batch[i], false)); });
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (complete()) break;
      if (!read[i]) read[i].emplace(fail_other("durable pack-index shard read stopped unexpectedly"));
      BK_TRY_VOID(applied(batch[i], std::move(*read[i])));
    }
    batch.clear();
    return {};
  };
  for (const std::string& listed : listing.keys) {
    if (cancel && cancel()) return fail(index_read_cancelled());
    auto checked = check_durable_index_shard_key(listed);
    if (!checked) {
      BK_TRY_VOID(record_shard_read_failure(failures, listed, checked.error()));
      continue;
    }
    if (!*checked || listing.skip.contains((*checked)->key)) continue;
    if (!listing.parallel) {
      BK_TRY_VOID(applied(**checked, read_shard(store, **checked, true)));
      if (complete()) return {};
      continue;
    }
    batch.push_back(std::move(**checked));
    if (batch.size() == kShardBatch) {
      BK_TRY_VOID(run_batch());
      if (complete()) return {};
    }
  }
  if (!batch.empty()) {
    if (cancel && cancel()) return fail(index_read_cancelled());
    BK_TRY_VOID(run_batch());
  }
  return {};
}

Status find_wanted(ShardInput& in, const IdentitySet& wanted, LocationMap& results, const IdentitySet& excluded) {
  if (in.file) return read_wanted_pack_index_records(*in.file, wanted, results, excluded);
  return read_wanted_pack_index_records(as_text(in.text), wanted, results, excluded);
}

// The packs of `pack_ids` that are not stored.
Result<IdentitySet> missing_packs(const store::RepoStore& store, const IdentitySet& pack_ids, const CancelCheck& cancel) {
  IdentitySet missing;
  std::vector<std::string> ids(pack_ids.begin(), pack_ids.end());
  if (ids.size() >= 2 && store::repository_has_packs_folder(store)) {
    PresenceJob job(store, ids, cancel);
    run_presence_job(job, kPresenceWorkers, probe_durable_packs_worker);
    if (job.first_error) return fail(std::move(*job.first_error));
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (!job.present[i]) missing.insert(ids[i]);
    return missing;
  }
  for (const auto& id : ids) {
    if (cancel && cancel()) return fail(index_read_cancelled());
    if (!BK_TRY(durable_pack_present(store, id))) missing.insert(id);
  }
  return missing;
}

// Drops the locations of `map` whose pack is not stored; gives their blob ids
// and adds the missing packs to `excluded`.
Result<IdentitySet> drop_missing_packs(const store::RepoStore& store, LocationMap& map, IdentitySet& excluded,
                                       const CancelCheck& cancel) {
  IdentitySet packs;
  for (const auto& [id, loc] : map) packs.insert(*loc.pack_id);
  IdentitySet missing = BK_TRY(missing_packs(store, packs, cancel));
  IdentitySet dropped;
  for (auto it = map.begin(); it != map.end();) {
    if (missing.contains(*it->second.pack_id)) {
      dropped.insert(it->first);
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  excluded.insert(missing.begin(), missing.end());
  return dropped;
}

Status check_ids(const IdentitySet& ids) {
  for (const auto& id : ids) BK_TRY_VOID(check_requested_blob_identity(id));
  return {};
}

}  // namespace

Result<LocationMap> resolve_required_blobs(const store::RepoStore& store, const IdentitySet& required,
                                           const CancelCheck& cancel) {
  BK_TRY_VOID(check_ids(required));
  LocationMap map;
  map.reserve(required.size());
  if (required.empty()) return map;
  Listing listing = BK_TRY(list_index(store));
  ShardReadFailures failures;
  const IdentitySet none;
  BK_TRY_VOID(scan_shards(
      store, listing, failures, cancel, [&](ShardInput& in) { return find_wanted(in, required, map, none); },
      [&] { return map.size() >= required.size(); }));

  IdentitySet excluded;
  IdentitySet retry = BK_TRY(drop_missing_packs(store, map, excluded, cancel));

  if (!listing.skip.empty() || !failures.empty()) {
    BK_TRY_VOID(place_unindexed_blobs(store, listing.keys, failures, listing.skip, required, map, cancel));
    return map;
  }
  // Blobs that no readable shard placed stay absent. Those whose pack is gone
  // are looked for again, all in one pass, ignoring every missing pack.
  while (!retry.empty()) {
    LocationMap found;
    ShardReadFailures again;
    BK_TRY_VOID(scan_shards(
        store, listing, again, cancel, [&](ShardInput& in) { return find_wanted(in, retry, found, excluded); },
        [&] { return found.size() >= retry.size(); }));
    for (const auto& [id, loc] : found)
      if (excluded.contains(*loc.pack_id))
        return fail_other(
            fmt::format("durable pack index repeatedly resolved blob {} through missing pack {}", id, *loc.pack_id));
    IdentitySet next = BK_TRY(drop_missing_packs(store, found, excluded, cancel));
    for (auto& [id, loc] : found) map.insert_or_assign(id, std::move(loc));
    if (!again.empty()) {
      IdentitySet still;
      for (const auto& id : retry)
        if (!map.contains(id) && !next.contains(id)) still.insert(id);
      still.insert(next.begin(), next.end());
      BK_TRY_VOID(place_unindexed_blobs(store, listing.keys, again, listing.skip, still, map, cancel));
      break;
    }
    retry = std::move(next);
  }
  return map;
}

Result<std::optional<BlobLocation>> resolve_blobs_from_durable_index(const store::RepoStore& store,
                                                                     std::string_view id, const CancelCheck& cancel) {
  BK_TRY_VOID(check_requested_blob_identity(id));
  Listing listing = BK_TRY(list_index(store));
  IdentitySet excluded;
  for (;;) {
    ShardReadFailures failures;
    std::optional<BlobLocation> found;
    BK_TRY_VOID(scan_shards(
        store, listing, failures, cancel,
        [&](ShardInput& in) -> Status {
          auto hit = in.file ? find_blob_in_pack_index(*in.file, id, excluded)
                             : find_blob_in_pack_index(as_text(in.text), id, excluded);
          if (!hit) return fail(std::move(hit).error());
          if (*hit) found = std::move(*hit);
          return {};
        },
        [&] { return found.has_value(); }));
    if (!found) {
      if (listing.skip.empty() && failures.empty()) return std::optional<BlobLocation>();
      IdentitySet wanted{std::string(id)};
      LocationMap placed;
      BK_TRY_VOID(place_unindexed_blobs(store, listing.keys, failures, listing.skip, wanted, placed, cancel));
      auto it = placed.find(id);
      if (it == placed.end()) return std::optional<BlobLocation>();
      return std::optional(std::move(it->second));
    }
    if (BK_TRY(durable_pack_present(store, *found->pack_id))) return found;
    if (!excluded.insert(*found->pack_id).second)
      return fail_other(fmt::format("durable pack index repeatedly resolved blob {} through missing pack {}", id,
                                    *found->pack_id));
  }
}

Status resolve_carry_forward_locations(const store::RepoStore& store, std::span<const CarryForwardEntry> batch,
                                       LocalBlobLookup& local,
                                       const std::function<Status(const CarryForwardEntry&, const LocationMap&)>& builder,
                                       std::vector<std::string>& left_without_locations) {
  IdentitySet chunks;
  for (const auto& e : batch)
    if (e.reuses_stored_chunks) chunks.insert(e.chunk_ids.begin(), e.chunk_ids.end());
  LocationMap locations = BK_TRY(local.lookup_blob_locations(chunks));
  IdentitySet unplaced;
  for (const auto& id : chunks)
    if (!locations.contains(id)) unplaced.insert(id);
  if (!unplaced.empty()) {
    LocationMap durable = BK_TRY(resolve_required_blobs(store, unplaced));
    for (auto& [id, loc] : durable) locations.insert_or_assign(id, std::move(loc));
  }
  for (const auto& e : batch) {
    if (e.reuses_stored_chunks) {
      bool all = std::all_of(e.chunk_ids.begin(), e.chunk_ids.end(),
                             [&](const std::string& id) { return locations.contains(id); });
      if (!all) {
        left_without_locations.push_back(e.path);
        continue;
      }
    }
    BK_TRY_VOID(builder(e, locations));
  }
  return {};
}

}  // namespace bk::pack_index
