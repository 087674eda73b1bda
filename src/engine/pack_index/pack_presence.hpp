#pragma once
// Whether the packs a restore or a check will read are really stored, asked
// one pack at a time or by worker threads that share one job, and whether two
// views of pack contents agree blob for blob.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

// "durable pack index resolved a noncanonical pack identity {id}" for an id
// without a pack key; otherwise whether the pack key exists.
Result<bool> durable_pack_present(const store::RepoStore& store, std::string_view pack_id);

// One probe run shared by its workers: each takes the next pack with an atomic
// counter; the first error stops the others after their current probe.
struct PresenceJob {
  PresenceJob(store::RepoStore store, std::vector<std::string> pack_ids, CancelCheck cancel = {})
      : store(std::move(store)), pack_ids(std::move(pack_ids)), cancel(std::move(cancel)),
        present(this->pack_ids.size(), 0) {}

  store::RepoStore store;
  std::vector<std::string> pack_ids;
  CancelCheck cancel;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::optional<EngineError> first_error;
  std::vector<std::uint8_t> present;  // one answer per pack, written by one worker each

  void keep_error(EngineError error);
};

// The required-blob resolution's worker: fills `present`.
void probe_durable_packs_worker(PresenceJob& job);
// The restore's worker: stops the run (without an error) at the first pack
// that is absent or not canonical; cancellation is "Restore cancelled before
// writing.".
void probe_restore_packs_worker(PresenceJob& job);

// Runs `worker` on min(packs, `max_workers`) threads, joined before it returns.
void run_presence_job(PresenceJob& job, std::size_t max_workers, void (*worker)(PresenceJob&));

// True when the pack's local file exists as one regular file, opened through
// the repository's bound root folder (a link or a folder there is no pack);
// never asks a remote back end.
bool local_pack_present(const store::RepoStore& store, std::string_view pack_id);

// A blob's location in a compact form, for comparing views of pack contents.
struct CompactBlobLocation {
  Digest32 hash{};
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::uint64_t uncompressed_len = 0;
  std::uint64_t frame_file_offset = 0;
  std::uint64_t frame_len = 0;
  BlobCompression compression = BlobCompression::None;
  bool operator==(const CompactBlobLocation&) const = default;
};

// "pack blob identity {hash} is not canonical BLAKE3 hex" for a bad hash.
Result<CompactBlobLocation> compact_blob_location(const BlobRef& ref);

// One entry of an in-memory view of pack contents; a pack may appear in
// several entries.
struct PackViewEntry {
  std::string pack_id;
  std::vector<CompactBlobLocation> blobs;
};

// True when the view and the durable records describe the same packs with the
// same blobs at the same places (exact repeats ignored; one blob at two places
// in one pack never agrees).
bool pack_index_views_match(const std::vector<PackViewEntry>& view, const std::vector<PackIndexRecord>& records);

}  // namespace bk::pack_index
