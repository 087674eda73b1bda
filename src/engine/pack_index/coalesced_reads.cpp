#include "engine/pack_index/coalesced_reads.hpp"

#include <fmt/format.h>

#include "engine/pack/pack_key.hpp"
#include "engine/store/object_reads.hpp"

namespace bk::pack_index {
namespace {

// The run's pack key and byte range, or the run's error text.
struct RunRange {
  std::string key;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

Result<RunRange> run_range(std::span<const BlobRequest> run, std::string_view bad_range) {
  const BlobLocation& first = run.front().location;
  const BlobLocation& last = run.back().location;
  auto key = pack::pack_key(*first.pack_id);
  if (!key) return fail_other(fmt::format("invalid pack id: {}", *first.pack_id));
  std::uint64_t end = 0;
  if (__builtin_add_overflow(last.offset, last.len, &end) || end < first.offset)
    return fail_other(ErrorCode::Corruption, std::string(bad_range));
  return RunRange{std::move(*key), first.offset, end};
}

// Each request's decoded blob, in run order, from one ranged read.
template <class Take>
Status decode_run(const store::RepoStore& store, std::span<const BlobRequest> run, std::string_view bad_range,
                  Take&& take) {
  RunRange range = BK_TRY(run_range(run, bad_range));
  Bytes bytes = BK_TRY(store::read_repository_object_range(store, range.key, range.start, range.end - range.start));
  for (const BlobRequest& r : run) {
    std::uint64_t at = r.location.offset - range.start;
    std::uint64_t end = 0;
    if (r.location.offset < range.start || __builtin_add_overflow(at, r.location.len, &end))
      return fail_other(ErrorCode::Corruption, "pack range length overflow");
    if (end > bytes.size()) return fail_other(ErrorCode::Corruption, "coalesced pack range slice is out of bounds");
    Bytes blob = BK_TRY(decode_and_verify_blob(
        r.hash, r.location, ByteView(bytes.data() + at, static_cast<std::size_t>(r.location.len))));
    BK_TRY_VOID(take(r, std::move(blob)));
  }
  return {};
}

}  // namespace

Status write_all_to(ByteSink& sink, ByteView bytes) {
  while (!bytes.empty()) {
    auto n = sink.write(bytes);
    if (!n) {
      if (n.error().is_io_kind(IoKind::Interrupted)) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) return fail(IoError::custom(IoKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(std::min(*n, bytes.size()));
  }
  return {};
}

Result<std::size_t> HashingSink::write(ByteView bytes) {
  if (stop_ && stop_()) return fail(IoError::custom(IoKind::Other, "the scan was asked to stop"));
  std::uint64_t count = 0;
  if (__builtin_add_overflow(count_, bytes.size(), &count))
    return fail(IoError::custom(IoKind::Other, "reconstructed file length overflow"));
  count_ = count;
  hasher_.update(bytes);
  return bytes.size();
}

Result<Bytes> decode_and_verify_blob(std::string_view hash, const BlobLocation& location, ByteView stored) {
  Bytes blob = BK_TRY(pack::decompress_stored_payload(location.compression, stored, location.uncompressed_len));
  std::string actual = to_hex(Blake3::hash(blob));
  if (actual != hash)
    return fail_user(ErrorKind::RepoCorrupt, fmt::format("chunk hash mismatch: expected {}, got {}", hash, actual));
  return blob;
}

Result<std::uint64_t> read_coalesced_pack_range(const store::RepoStore& store, std::span<const BlobRequest> run,
                                                ByteSink& sink, BlobCache* cache) {
  if (run.empty()) return std::uint64_t{0};
  std::uint64_t total = 0;
  if (cache && !cache->empty()) {
    std::vector<BlobCache::Blob> cached;
    cached.reserve(run.size());
    for (const BlobRequest& r : run) {
      BlobCache::Blob blob = cache->get(r.hash);
      if (!blob) break;
      cached.push_back(std::move(blob));
    }
    if (cached.size() == run.size()) {
      for (const auto& blob : cached) {
        BK_TRY_VOID(write_all_to(sink, *blob));
        total += blob->size();
      }
      return total;
    }
  }
  BK_TRY_VOID(decode_run(store, run, "invalid coalesced pack range", [&](const BlobRequest& r, Bytes blob) -> Status {
    BK_TRY_VOID(write_all_to(sink, blob));
    total += blob.size();
    if (cache) cache->put(r.hash, std::make_shared<const Bytes>(std::move(blob)));
    return {};
  }));
  return total;
}

Status prefetch_coalesced_pack_range(const store::RepoStore& store, std::span<const BlobRequest> run,
                                     std::unordered_map<std::string, Bytes>& blobs) {
  if (run.empty()) return {};
  return decode_run(store, run, "invalid coalesced pack prefetch range", [&](const BlobRequest& r, Bytes blob) -> Status {
    blobs.insert_or_assign(r.hash, std::move(blob));
    return {};
  });
}

}  // namespace bk::pack_index
