#include "engine/pack_index/pack_blob_reads.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "engine/pack/pack_file.hpp"
#include "engine/pack/pack_key.hpp"

namespace bk::pack_index {
namespace {

Result<Bytes> v2_blob(const pack::PackReader& reader, std::string_view hash, const BlobLocation& loc,
                      std::string_view mismatch) {
  Bytes blob = BK_TRY(pack::extract_blob_from_pack(reader, loc.offset, loc.len, loc.uncompressed_len, loc.compression));
  std::string actual = to_hex(Blake3::hash(blob));
  if (actual != hash)
    return fail_user(ErrorKind::RepoCorrupt, fmt::format("{}: expected {}, got {}", mismatch, hash, actual));
  return blob;
}

Result<Bytes> v3_blob_by_hash(const pack::PackV3Reader& reader, std::string_view hash) {
  const auto& entries = reader.entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].hash == hash) return pack::read_pack_v3_blob(reader, i, entries[i]);
  return fail_other(ErrorCode::Corruption, fmt::format("blob {} not in v3 pack", hash));
}

Result<Bytes> read_blob(const store::RepoStore& store, PackReaderSource& packs, std::string_view hash,
                        const BlobLocation& loc, std::string_view mismatch) {
  const std::string& pack_id = *loc.pack_id;
  if (loc.frame_len != 0) {
    auto reader = BK_TRY(packs.v3_reader(store, pack_id));
    return pack::read_pack_v3_blob_at_locator(*reader, {loc.frame_file_offset, loc.frame_len}, hash);
  }
  // Without keys there are no version-3 packs; the version-2 answer (or its
  // error) is the only one that can help.
  std::optional<EngineError> v3_error;
  if (store.keys) {
    auto v3 = packs.v3_reader(store, pack_id);
    if (v3) return v3_blob_by_hash(**v3, hash);
    v3_error = std::move(v3).error();
  }
  auto v2 = packs.v2_reader(store, pack_id);
  if (!v2) return fail(v3_error ? std::move(*v3_error) : std::move(v2).error());
  return v2_blob(**v2, hash, loc, mismatch);
}

}  // namespace

Result<std::shared_ptr<const pack::PackV3Reader>> UncachedPackReaders::v3_reader(const store::RepoStore& store,
                                                                                const std::string& pack_id) {
  return std::make_shared<const pack::PackV3Reader>(BK_TRY(pack::open_pack_v3(store, pack_id)));
}

Result<std::shared_ptr<const pack::PackReader>> UncachedPackReaders::v2_reader(const store::RepoStore& store,
                                                                              const std::string& pack_id) {
  auto loaded = BK_TRY(pack::load_pack_reader(store, pack_id, false, pack::unlimited_parse_budget()));
  return std::make_shared<const pack::PackReader>(std::move(loaded.reader));
}

Result<Bytes> read_blob_from_cached_pack(const store::RepoStore& store, PackReaderSource& packs, std::string_view hash,
                                         const BlobLocation& location) {
  return read_blob(store, packs, hash, location, "chunk hash mismatch");
}

Result<Bytes> read_blob_without_cache(const store::RepoStore& store, const BlobLocation& location,
                                      std::string_view hash) {
  UncachedPackReaders packs;
  return read_blob(store, packs, hash, location, "blob hash mismatch");
}

Result<std::uint64_t> hash_file_from_blobs(const store::RepoStore& store, const LocationMap& locations,
                                           std::string_view pack_prefix, std::span<const pack::ChunkRef> chunks,
                                           Blake3& hasher) {
  std::unordered_map<std::string, pack::PackReader> readers;
  readers.reserve(std::min<std::size_t>(chunks.size(), 128));
  std::uint64_t total = 0;
  for (const pack::ChunkRef& chunk : chunks) {
    auto at = locations.find(chunk.hash);
    if (at == locations.end()) return fail(EngineError::not_found(fmt::format("blob {}", chunk.hash)));
    const BlobLocation& loc = at->second;
    auto it = readers.find(*loc.pack_id);
    if (it == readers.end()) {
      auto key = pack::sharded_object_key(pack_prefix, *loc.pack_id);
      if (!key) return fail(EngineError::not_found(fmt::format("pack id too short to shard: {}", *loc.pack_id)));
      Bytes stored = BK_TRY(store::read_repository_object(store, *key));
      it = readers.emplace(*loc.pack_id, BK_TRY(pack::open_pack_reader(store, *loc.pack_id, std::move(stored)))).first;
    }
    Bytes blob = BK_TRY(v2_blob(it->second, chunk.hash, loc, "chunk hash mismatch"));
    hasher.update(blob);
    total += blob.size();
  }
  return total;
}

void verify_pack_blobs(const pack::PackReader& reader, std::span<const std::string> wanted,
                       std::vector<BlobIssue>& issues, VerificationControl* control) {
  IdentitySet want(wanted.begin(), wanted.end());
  IdentitySet found;
  for (const pack::PackEntry& e : reader.entries()) {
    if (!want.contains(e.hash)) continue;
    found.insert(e.hash);
    auto blob = pack::extract_blob_from_pack(reader, e.offset, e.len, e.uncompressed_len, e.compression);
    if (!blob) {
      if (control) control->note_error(blob.error());
      issues.push_back({e.hash, blob.error().to_string()});
      continue;
    }
    std::string actual = to_hex(Blake3::hash(*blob));
    if (actual != e.hash) issues.push_back({e.hash, actual});
  }
  report_absent_blobs(wanted, found, issues);
}

void report_absent_blobs(std::span<const std::string> wanted, const IdentitySet& found, std::vector<BlobIssue>& issues) {
  for (const auto& id : wanted)
    if (!found.contains(id)) issues.push_back({id, "blob not found in pack trailer"});
}

}  // namespace bk::pack_index
