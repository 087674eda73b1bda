#include "engine/pack_index/scan_cache.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack_index/stored_packs.hpp"

namespace bk::pack_index {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCurrentFor = std::chrono::seconds(600);
constexpr auto kScanPoll = std::chrono::milliseconds(50);

struct CacheKey {
  std::vector<std::string> shard_keys;  // sorted
  std::optional<std::filesystem::path> root;
  bool remote = false;
  bool keyed = false;
  std::uint32_t format = 0;
  // Two repositories in one process may list the same shards (a copy and its
  // source); the storage and prefix keep their memories apart.
  const void* storage = nullptr;
  std::string prefix;

  bool operator==(const CacheKey& o) const {
    return remote == o.remote && keyed == o.keyed && format == o.format && storage == o.storage &&
           prefix == o.prefix && root.has_value() == o.root.has_value() &&
           (!root || root->lexically_normal() == o.root->lexically_normal()) && shard_keys == o.shard_keys;
  }
};

struct DigestHash {
  std::size_t operator()(const Digest32& d) const {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

using ScanLock = std::atomic<bool>;

struct ScanCache {
  CacheKey key;
  Clock::time_point last_used;
  IdentitySet unreadable_shards;
  std::optional<std::vector<std::string>> pending_packs;
  std::unordered_map<Digest32, BlobLocation, DigestHash> found_blobs;
  std::shared_ptr<ScanLock> scan_lock;
};

}  // namespace

// The memory of one engine context.
struct IndexMemory {
  std::mutex mutex;
  std::optional<ScanCache> cache;
};

namespace {

IndexMemory& memory_of(const store::RepoStore& store) { return store.context().index_memory(); }

CacheKey make_key(const store::RepoStore& store, const std::vector<std::string>& listed) {
  CacheKey key;
  key.shard_keys = listed;
  std::sort(key.shard_keys.begin(), key.shard_keys.end());
  key.root = store::local_path_of_repository_key(store, "");
  key.remote = store.capabilities().remote;
  key.keyed = store.keys != nullptr;
  key.format = store.writer_pack_format;
  key.storage = store.storage_identity();
  key.prefix = store.prefix;
  return key;
}

// The helpers below run with the memory's mutex held.
bool is_current(const IndexMemory& memory, const CacheKey& key) {
  return memory.cache && memory.cache->key == key && Clock::now() - memory.cache->last_used < kCurrentFor;
}

ScanCache& renew(IndexMemory& memory, CacheKey key) {
  if (is_current(memory, key)) {
    memory.cache->last_used = Clock::now();
    return *memory.cache;
  }
  memory.cache.emplace();
  memory.cache->key = std::move(key);
  memory.cache->last_used = Clock::now();
  memory.cache->scan_lock = std::make_shared<ScanLock>(false);
  return *memory.cache;
}

bool same_generation(const IndexMemory& memory, const std::shared_ptr<ScanLock>& lock) {
  return memory.cache && memory.cache->scan_lock == lock;
}

// Moves every missing blob that `found` holds into `out`.
void answer_from(const std::unordered_map<Digest32, BlobLocation, DigestHash>& found, IdentitySet& missing,
                 LocationMap& out) {
  for (auto it = missing.begin(); it != missing.end();) {
    Digest32 d;
    auto hit = digest_from_hex(*it, d) ? found.find(d) : found.end();
    if (hit == found.end()) {
      ++it;
      continue;
    }
    out.insert_or_assign(*it, hit->second);
    it = missing.erase(it);
  }
}

class ScanLockHold {
 public:
  explicit ScanLockHold(std::shared_ptr<ScanLock> lock) : lock_(std::move(lock)) {}
  ~ScanLockHold() { lock_->store(false, std::memory_order_release); }
  ScanLockHold(const ScanLockHold&) = delete;
  ScanLockHold& operator=(const ScanLockHold&) = delete;

 private:
  std::shared_ptr<ScanLock> lock_;
};

}  // namespace

EngineError index_read_cancelled() {
  return EngineError::user(ErrorKind::Cancelled, "the backup index read was cancelled");
}

IdentitySet cached_unreadable_index_shards(const store::RepoStore& store, const std::vector<std::string>& listed) {
  CacheKey key = make_key(store, listed);
  IndexMemory& memory = memory_of(store);
  std::lock_guard lock(memory.mutex);
  if (!is_current(memory, key)) return {};
  memory.cache->last_used = Clock::now();
  return memory.cache->unreadable_shards;
}

void note_unreadable_index_shards(const store::RepoStore& store, const std::vector<std::string>& listed,
                                  const ShardReadFailures& failures) {
  if (failures.empty()) return;
  CacheKey key = make_key(store, listed);
  IndexMemory& memory = memory_of(store);
  bool added = false;
  {
    std::lock_guard lock(memory.mutex);
    ScanCache& cache = renew(memory, std::move(key));
    for (const auto& shard : failures.keys) added |= cache.unreadable_shards.insert(shard).second;
  }
  if (added) report_index_rebuild_mark_failure(failures, store);
}

Status place_unindexed_blobs(const store::RepoStore& store, const std::vector<std::string>& listed,
                             const ShardReadFailures& failures, const IdentitySet& known_unreadable,
                             const IdentitySet& wanted, LocationMap& out, const CancelCheck& cancel) {
  IdentitySet missing;
  for (const auto& id : wanted)
    if (!out.contains(id)) missing.insert(id);

  CacheKey key = make_key(store, listed);
  IndexMemory& memory = memory_of(store);
  bool added = false;
  std::shared_ptr<ScanLock> scan_lock;
  {
    std::lock_guard lock(memory.mutex);
    ScanCache& cache = renew(memory, std::move(key));
    for (const auto& shard : known_unreadable) cache.unreadable_shards.insert(shard);
    for (const auto& shard : failures.keys) added |= cache.unreadable_shards.insert(shard).second;
    answer_from(cache.found_blobs, missing, out);
    if (!missing.empty()) scan_lock = cache.scan_lock;
  }
  if (added) report_index_rebuild_mark_failure(failures, store);
  if (missing.empty()) return {};

  for (bool expected = false; !scan_lock->compare_exchange_weak(expected, true, std::memory_order_acquire);
       expected = false) {
    if (cancel && cancel()) return fail(index_read_cancelled());
    std::this_thread::sleep_for(kScanPoll);
  }
  ScanLockHold hold(scan_lock);

  std::vector<std::string> pending;
  bool have_pending = false;
  {
    std::lock_guard lock(memory.mutex);
    if (same_generation(memory, scan_lock)) {
      answer_from(memory.cache->found_blobs, missing, out);
      if (missing.empty()) return {};
      if (memory.cache->pending_packs) {
        pending = std::move(*memory.cache->pending_packs);
        have_pending = true;
      }
      memory.cache->pending_packs.reset();
    }
  }
  if (!have_pending) {
    IdentitySet ids = BK_TRY(list_stored_pack_ids(store));
    pending.assign(ids.begin(), ids.end());
  }

  const bool prefer_v3 = repository_prefers_v3(store);
  std::uint64_t unreadable = 0;
  bool limit_reached = false;
  Status result;
  while (!missing.empty()) {
    if (cancel && cancel()) {
      result = fail(index_read_cancelled());
      break;
    }
    if (pending.empty()) break;
    std::string pack_id = std::move(pending.back());
    pending.pop_back();
    auto refs = read_stored_pack_entries(store, pack_id, prefer_v3);
    if (!refs) {
      if (is_unreadable_data_error(refs.error())) {
        ++unreadable;
        continue;
      }
      pending.push_back(std::move(pack_id));
      result = fail(std::move(refs).error());
      break;
    }
    auto shared_id = std::make_shared<const std::string>(pack_id);
    std::vector<std::pair<Digest32, BlobLocation>> kept;
    kept.reserve(refs->size());
    for (const BlobRef& b : *refs) {
      Digest32 d;
      if (!pack::is_canonical_id(b.hash) || !digest_from_hex(b.hash, d)) continue;
      BlobLocation loc{shared_id, b.offset, b.len, b.uncompressed_len, b.compression, b.frame_file_offset, b.frame_len};
      if (auto it = missing.find(b.hash); it != missing.end()) {
        out.insert_or_assign(b.hash, loc);
        missing.erase(it);
      }
      kept.emplace_back(d, std::move(loc));
    }
    std::lock_guard lock(memory.mutex);
    if (!same_generation(memory, scan_lock)) continue;
    for (auto& [d, loc] : kept) {
      if (memory.cache->found_blobs.size() >= kScanFoundBlobLimit) {
        limit_reached = true;
        break;
      }
      memory.cache->found_blobs.try_emplace(d, std::move(loc));
    }
    memory.cache->last_used = Clock::now();
  }
  if (result) warn_unreadable_packs(unreadable);

  std::lock_guard lock(memory.mutex);
  if (same_generation(memory, scan_lock)) {
    if (limit_reached) {
      memory.cache->found_blobs.clear();
      memory.cache->pending_packs.reset();
    } else {
      memory.cache->pending_packs = std::move(pending);
    }
  }
  return result;
}

std::shared_ptr<IndexMemory> make_index_memory() { return std::make_shared<IndexMemory>(); }

void reset_durable_index_scan_cache(context::EngineContext& context) {
  IndexMemory& memory = context.index_memory();
  std::lock_guard lock(memory.mutex);
  memory.cache.reset();
}

void age_durable_index_scan_cache(context::EngineContext& context, std::chrono::seconds age) {
  IndexMemory& memory = context.index_memory();
  std::lock_guard lock(memory.mutex);
  if (memory.cache) memory.cache->last_used -= age;
}

}  // namespace bk::pack_index
