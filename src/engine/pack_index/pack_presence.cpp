#include "engine/pack_index/pack_presence.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "engine/pack/pack_key.hpp"
#include "engine/pack/scoped_workers.hpp"

namespace bk::pack_index {
namespace {

EngineError restore_cancelled() { return EngineError::user(ErrorKind::Cancelled, "Restore cancelled before writing."); }

bool normalise(std::vector<CompactBlobLocation>& list) {
  auto by_hash = [](const CompactBlobLocation& a, const CompactBlobLocation& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return std::tie(a.offset, a.len, a.uncompressed_len, a.frame_file_offset, a.frame_len, a.compression) <
           std::tie(b.offset, b.len, b.uncompressed_len, b.frame_file_offset, b.frame_len, b.compression);
  };
  std::sort(list.begin(), list.end(), by_hash);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].hash == list[i - 1].hash) return false;
  return true;
}

}  // namespace

Result<bool> durable_pack_present(const store::RepoStore& store, std::string_view pack_id) {
  auto key = pack::pack_key(pack_id);
  if (!key) return fail_other(fmt::format("durable pack index resolved a noncanonical pack identity {}", pack_id));
  return BK_TRY(store::stat_repository_object(store, *key)).has_value();
}

void PresenceJob::keep_error(EngineError error) {
  std::lock_guard lock(error_mutex);
  if (!first_error) first_error = std::move(error);
  stop.store(true);
}

void probe_durable_packs_worker(PresenceJob& job) {
  while (!job.stop.load()) {
    std::size_t i = job.next.fetch_add(1);
    if (i >= job.pack_ids.size()) return;
    if (job.cancel && job.cancel()) {
      job.keep_error(index_read_cancelled());
      return;
    }
    auto present = durable_pack_present(job.store, job.pack_ids[i]);
    if (!present) {
      job.keep_error(std::move(present).error());
      return;
    }
    job.present[i] = *present ? 1 : 0;
  }
}

void probe_restore_packs_worker(PresenceJob& job) {
  while (!job.stop.load()) {
    std::size_t i = job.next.fetch_add(1);
    if (i >= job.pack_ids.size()) return;
    if (job.cancel && job.cancel()) {
      job.keep_error(restore_cancelled());
      return;
    }
    auto key = pack::pack_key(job.pack_ids[i]);
    if (!key) {
      job.stop.store(true);
      return;
    }
    auto status = store::stat_repository_object(job.store, *key);
    if (!status) {
      job.keep_error(std::move(status).error());
      return;
    }
    if (!status->has_value()) {
      job.stop.store(true);
      return;
    }
    job.present[i] = 1;
  }
}

void run_presence_job(PresenceJob& job, std::size_t max_workers, void (*worker)(PresenceJob&)) {
  std::size_t n = std::min(std::max<std::size_t>(max_workers, 1), std::max<std::size_t>(job.pack_ids.size(), 1));
  pack::run_scoped_workers(n, [&](std::size_t) { worker(job); });
}

bool local_pack_present(const store::RepoStore& store, std::string_view pack_id) {
  auto key = pack::pack_key(pack_id);
  if (!key) return false;
  auto file = store::open_local_repository_file(store, *key);
  return file && file->has_value();
}

Result<CompactBlobLocation> compact_blob_location(const BlobRef& ref) {
  CompactBlobLocation out;
  if (!pack::is_canonical_id(ref.hash) || !digest_from_hex(ref.hash, out.hash))
    return fail_other(ErrorCode::Corruption,
                      fmt::format("pack blob identity {} is not canonical BLAKE3 hex", ref.hash));
  out.offset = ref.offset;
  out.len = ref.len;
  out.uncompressed_len = ref.uncompressed_len;
  out.frame_file_offset = ref.frame_file_offset;
  out.frame_len = ref.frame_len;
  out.compression = ref.compression;
  return out;
}

bool pack_index_views_match(const std::vector<PackViewEntry>& view, const std::vector<PackIndexRecord>& records) {
  std::map<std::string, std::vector<CompactBlobLocation>> mine;
  for (const auto& e : view) {
    auto& list = mine[e.pack_id];
    list.insert(list.end(), e.blobs.begin(), e.blobs.end());
  }
  std::map<std::string, std::vector<const PackIndexRecord*>> durable;
  for (const auto& r : records) durable[r.pack_id].push_back(&r);
  if (mine.size() != durable.size()) return false;
  for (auto& [pack_id, locations] : mine) {
    auto it = durable.find(pack_id);
    if (it == durable.end()) return false;
    std::vector<CompactBlobLocation> theirs;
    for (const PackIndexRecord* r : it->second)
      for (const BlobRef& b : r->blobs) {
        auto compact = compact_blob_location(b);
        if (!compact) return false;
        theirs.push_back(*compact);
      }
    if (!normalise(locations) || !normalise(theirs)) return false;
    if (locations != theirs) return false;
  }
  return true;
}

}  // namespace bk::pack_index
