#include "engine/pack/pack_v3.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/crypto/random_source.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3_layout.hpp"
#include "engine/store/object_reads.hpp"

namespace bk::pack {

struct PackV3Opener {
  // Everything after the trailer has been read: bounds, the index, the entry
  // checks and the layout check.
  static Result<PackV3Reader> finish(const store::RepoStore& store, std::string_view pack_id, std::string key,
                                     std::uint64_t size, const PackV3Trailer& trailer,
                                     const std::function<Result<Bytes>(std::uint64_t, std::uint64_t)>& read_index,
                                     const PackRangeReader& nonces, std::size_t workers,
                                     std::shared_ptr<const Bytes> kept) {
    if (trailer.index_len > kV3MaxIndexLen)
      return fail_other(ErrorCode::Corruption, "v3 segment index implausibly large");
    std::uint64_t index_end = 0;
    if (__builtin_add_overflow(trailer.index_offset, trailer.index_len, &index_end) ||
        index_end != size - kV3TrailerLen)
      return fail_user(ErrorKind::RepoCorrupt, "corrupt v3 segidx bounds");
    Bytes sealed_index = BK_TRY(read_index(trailer.index_offset, trailer.index_len));
    crypto::Key32 subkey = derive_pack_v3_subkey(*store.keys, trailer.salt);
    Bytes aad = pack_v3_index_aad(store.keys->repo_id, trailer.salt, trailer.count);
    Bytes plain = BK_TRY(open_sealed_segment(subkey, aad, sealed_index));
    auto parsed = parse_segment_index(plain);
    if (!parsed) return fail_user(ErrorKind::RepoCorrupt, "corrupt v3 segment index encoding");
    SegmentIndex index = std::move(*parsed);
    if (index.entries.size() != trailer.count)
      return fail_other(ErrorCode::Corruption, "v3 segment index length mismatch");
    for (const auto& e : index.entries) {
      if (!is_canonical_id(e.hash))
        return fail_other(ErrorCode::Corruption, "v3 segment index contains a noncanonical blob identity");
      BK_TRY_VOID(check_blob_lengths(e.len, e.uncompressed_len, e.compression));
      if (e.len > UINT64_MAX - kV3FrameOverhead)
        return fail_other(ErrorCode::Corruption, "v3 segment frame length overflowed");
      if (e.frame_len != e.len + kV3FrameOverhead)
        return fail_other(ErrorCode::Corruption, "v3 segment frame length does not match its stored payload");
    }
    BK_TRY_VOID(check_pack_v3_layout(trailer.index_offset, index, workers, nonces));
    PackV3Reader r;
    r.store_ = store;
    r.pack_id_ = std::string(pack_id);
    r.pack_key_ = std::move(key);
    r.entries_ = std::move(index.entries);
    r.frames_digest_ = index.frames_digest;
    r.salt_ = trailer.salt;
    r.subkey_ = std::move(subkey);
    r.kept_ = std::move(kept);
    return r;
  }
};

namespace {

constexpr std::size_t kRepositoryNonceWorkers = 4;

Result<std::string> key_for(std::string_view pack_id) {
  auto key = pack_key(pack_id);
  if (!key) return fail_other(fmt::format("invalid pack id: {}", pack_id));
  return std::move(*key);
}

Result<PackV3Reader> open_from_bytes(const store::RepoStore& store, std::string_view pack_id, ByteView bytes,
                                     std::shared_ptr<const Bytes> kept) {
  std::string key = BK_TRY(key_for(pack_id));
  if (!store.keys) return fail_other("v3 pack requires an encrypted repo");
  if (bytes.size() < kV3TrailerLen) return fail_other(ErrorCode::Corruption, "v3 pack too small");
  PackV3Trailer trailer = BK_TRY(parse_v3_trailer(bytes.subspan(bytes.size() - kV3TrailerLen)));
  PackRangeReader captured = captured_range_reader(bytes);
  return PackV3Opener::finish(store, pack_id, std::move(key), bytes.size(), trailer, captured, captured, 1,
                              std::move(kept));
}

Result<Bytes> decode_and_check(const PackV3Reader& reader, const SegmentIndexEntry& entry, Bytes stored) {
  Bytes plain = BK_TRY(decompress_stored_payload(entry.compression, std::move(stored), entry.uncompressed_len));
  std::string actual = to_hex(Blake3::hash(plain));
  if (actual != entry.hash)
    return fail_user(ErrorKind::RepoCorrupt, fmt::format("v3 blob hash mismatch in pack {}: expected {}, got {}",
                                                         reader.pack_key(), entry.hash, actual));
  return plain;
}

Result<Bytes> open_frame(const PackV3Reader& reader, std::size_t index, ByteView frame) {
  Bytes aad = pack_v3_frame_aad(reader.store().keys->repo_id, reader.salt(), static_cast<std::uint32_t>(index),
                                static_cast<std::uint32_t>(reader.entries().size()));
  return open_sealed_segment(reader.subkey(), aad, frame);
}

}  // namespace

Result<WrittenPackV3> write_pack_v3(const PackBuilder& builder, const crypto::RepositoryKeys& keys) {
  PackSalt salt;
  BK_TRY_VOID(crypto::fill_random_bytes(salt));
  crypto::Key32 subkey = derive_pack_v3_subkey(keys, salt);
  auto count = static_cast<std::uint32_t>(builder.entries.size());
  std::uint64_t frames_len = 0;
  for (const auto& e : builder.entries) frames_len += e.len + kV3FrameOverhead;

  WrittenPackV3 out;
  out.bytes.reserve(static_cast<std::size_t>(frames_len) + kSegmentIndexHeaderLen +
                    builder.entries.size() * 101 + kV3FrameOverhead + kV3TrailerLen);
  out.entries.reserve(builder.entries.size());
  std::vector<FrameDigestItem> digest_items;
  digest_items.reserve(builder.entries.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const PackEntry& e = builder.entries[i];
    BK_TRY_VOID(check_blob_lengths(e.len, e.uncompressed_len, e.compression));
    if (e.offset > builder.body.size() || e.len > builder.body.size() - e.offset)
      return fail_other("pack builder entry lies outside its body");
    std::uint64_t at = out.bytes.size();
    std::uint64_t frame_len = e.len + kV3FrameOverhead;
    out.bytes.resize(static_cast<std::size_t>(at + frame_len));
    Bytes aad = pack_v3_frame_aad(keys.repo_id, salt, i, count);
    FrameNonce nonce = BK_TRY(seal_segment_into(
        subkey, aad, ByteView(builder.body.data() + e.offset, static_cast<std::size_t>(e.len)),
        std::span<std::uint8_t>(out.bytes.data() + at, static_cast<std::size_t>(frame_len))));
    out.entries.push_back(SegmentIndexEntry{e.hash, at, frame_len, e.len, e.uncompressed_len, e.compression});
    digest_items.push_back(FrameDigestItem{nonce, frame_len, e.len});
  }
  Bytes index = encode_segment_index(frames_digest(digest_items), out.entries);
  std::uint64_t index_offset = out.bytes.size();
  Bytes sealed_index = BK_TRY(seal_segment(subkey, pack_v3_index_aad(keys.repo_id, salt, count), index));
  out.bytes.insert(out.bytes.end(), sealed_index.begin(), sealed_index.end());
  encode_v3_trailer(out.bytes, PackV3Trailer{salt, count, index_offset, sealed_index.size()});
  out.pack_id = to_hex(Blake3::hash(out.bytes));
  return out;
}

Result<PackV3Reader> open_pack_v3(const store::RepoStore& store, std::string_view pack_id) {
  std::string key = BK_TRY(key_for(pack_id));
  std::uint64_t size = BK_TRY(store::repository_object_size(store, key));
  if (!store.keys) return fail_other("v3 pack requires an encrypted repo");
  if (size < kV3TrailerLen) return fail_other(ErrorCode::Corruption, "v3 pack too small");
  Bytes tail = BK_TRY(store::read_repository_object_range(store, key, size - kV3TrailerLen, kV3TrailerLen));
  if (tail.size() != kV3TrailerLen) return fail_other(ErrorCode::Corruption, "short v3 footer read");
  PackV3Trailer trailer = BK_TRY(parse_v3_trailer(tail));
  PackRangeReader ranges = [&store, &key](std::uint64_t offset, std::uint64_t len) {
    return store::read_repository_object_range(store, key, offset, len);
  };
  std::string key_copy = key;
  return PackV3Opener::finish(store, pack_id, std::move(key_copy), size, trailer, ranges, ranges,
                              kRepositoryNonceWorkers, nullptr);
}

Result<PackV3Reader> open_pack_v3_in_memory(const store::RepoStore& store, std::string_view pack_id, ByteView bytes) {
  return open_from_bytes(store, pack_id, bytes, nullptr);
}

Result<PackV3Reader> open_captured_pack_v3(const store::RepoStore& store, std::string_view pack_id,
                                           std::shared_ptr<const Bytes> bytes) {
  ByteView view(*bytes);
  return open_from_bytes(store, pack_id, view, std::move(bytes));
}

Result<Bytes> read_v3_frame_bytes(const PackV3Reader& reader, std::uint64_t offset, std::uint64_t len) {
  Bytes out;
  if (const auto& kept = reader.kept()) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, len, &end) || end > kept->size())
      return fail_other(ErrorCode::Corruption, "short kept v3 frame range");
    out.assign(kept->begin() + static_cast<std::ptrdiff_t>(offset), kept->begin() + static_cast<std::ptrdiff_t>(end));
  } else {
    out = BK_TRY(store::read_repository_object_range(reader.store(), reader.pack_key(), offset, len));
  }
  if (out.size() != len) return fail_other(ErrorCode::Corruption, "short v3 frame range read");
  return out;
}

Result<Bytes> read_pack_v3_frame(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry) {
  if (!reader.store().keys) return fail_user(ErrorKind::Internal, "v3 reader holds an encrypted store");
  if (const auto& kept = reader.kept()) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(entry.frame_file_offset, entry.frame_len, &end) || end > kept->size())
      return fail_other(ErrorCode::Corruption, "short kept v3 frame range");
    return open_frame(reader, index,
                      ByteView(kept->data() + entry.frame_file_offset, static_cast<std::size_t>(entry.frame_len)));
  }
  Bytes frame =
      BK_TRY(store::read_repository_object_range(reader.store(), reader.pack_key(), entry.frame_file_offset, entry.frame_len));
  return open_frame(reader, index, frame);
}

Result<Bytes> read_pack_v3_blob(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry) {
  Bytes stored = BK_TRY(read_pack_v3_frame(reader, index, entry));
  return decode_and_check(reader, entry, std::move(stored));
}

Result<Bytes> read_pack_v3_blob_by_hash(const PackV3Reader& reader, std::string_view hash) {
  const auto& entries = reader.entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].hash == hash) return read_pack_v3_blob(reader, i, entries[i]);
  return fail_other(ErrorCode::Corruption, fmt::format("blob {} not in v3 pack", hash));
}

namespace {

// Steps shared by the locator reads, once the entry at the offset is found.
Status check_locator_entry(const PackV3Reader& reader, const SegmentIndexEntry& entry, V3FrameLocator locator,
                           std::string_view expected_hash) {
  if (entry.hash != expected_hash)
    return fail_user(ErrorKind::RepoCorrupt,
                     fmt::format("v3 frame locator hash mismatch in pack {}: locator points at {}, expected {}",
                                 reader.pack_key(), entry.hash, expected_hash));
  if (locator.frame_len != 0 && locator.frame_len != entry.frame_len)
    return fail_other(ErrorCode::Corruption,
                      fmt::format("v3 frame locator length mismatch in pack {}: locator {} vs index {}",
                                  reader.pack_key(), locator.frame_len, entry.frame_len));
  return {};
}

Status locator_not_found(const PackV3Reader& reader, V3FrameLocator locator) {
  return fail_other(ErrorCode::Corruption, fmt::format("v3 frame locator offset {} not in pack {}",
                                                       locator.frame_file_offset, reader.pack_key()));
}

}  // namespace

Result<Bytes> read_pack_v3_blob_at_locator(const PackV3Reader& reader, V3FrameLocator locator,
                                           std::string_view expected_hash) {
  const auto& entries = reader.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].frame_file_offset != locator.frame_file_offset) continue;
    BK_TRY_VOID(check_locator_entry(reader, entries[i], locator, expected_hash));
    return read_pack_v3_blob(reader, i, entries[i]);
  }
  return fail(locator_not_found(reader, locator).error());
}

Result<std::pair<std::size_t, const SegmentIndexEntry*>> check_v3_frame_locator(const PackV3Reader& reader,
                                                                               V3FrameLocator locator,
                                                                               std::string_view expected_hash) {
  const auto& entries = reader.entries();
  auto it = std::lower_bound(entries.begin(), entries.end(), locator.frame_file_offset,
                             [](const SegmentIndexEntry& e, std::uint64_t off) { return e.frame_file_offset < off; });
  if (it == entries.end() || it->frame_file_offset != locator.frame_file_offset)
    return fail(locator_not_found(reader, locator).error());
  BK_TRY_VOID(check_locator_entry(reader, *it, locator, expected_hash));
  return std::pair{static_cast<std::size_t>(it - entries.begin()), &*it};
}

Result<Bytes> open_v3_frame(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry,
                            ByteView frame) {
  if (!reader.store().keys) return fail_other("v3 pack requires an encrypted repo");
  Bytes stored = BK_TRY(open_frame(reader, index, frame));
  return decode_and_check(reader, entry, std::move(stored));
}

}  // namespace bk::pack
