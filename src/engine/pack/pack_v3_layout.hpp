#pragma once
// The layout check of a version-3 pack. Each frame authenticates itself, but
// only the segment index's frames digest ties the index to the exact frames
// present: BLAKE3 over, for every frame in index order, its 24-byte nonce, its
// frame length (u64 LE) and its stored length (u64 LE). The check proves the
// frames tile the pack body from offset 0 to the index in entry order, then
// reads back only the nonces (small frames share one read) and recomputes the
// digest. Reads run on up to `workers` threads per batch; the digest is fed
// on the calling thread in frame order.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/pack_v3_format.hpp"

namespace bk::pack {

// Bytes [offset, offset + len) of the pack.
using PackRangeReader = std::function<Result<Bytes>(std::uint64_t offset, std::uint64_t len)>;

// One planned read covering the nonces of frames [first, end).
struct NonceRange {
  std::size_t first = 0;
  std::size_t end = 0;
  std::uint64_t start = 0;
  std::uint64_t len = 0;
  bool operator==(const NonceRange&) const = default;
};

inline constexpr std::uint64_t kNonceRangeGap = 65536;
inline constexpr std::uint64_t kNonceRangeMax = 1048576;

Result<std::vector<NonceRange>> plan_nonce_ranges(std::span<const SegmentIndexEntry> entries);

// Feeds the nonces and lengths of the range's frames to `digest`.
Status hash_nonce_range(Blake3& digest, std::span<const SegmentIndexEntry> entries, const NonceRange& range,
                        ByteView read);

// `body_len` is the index offset the trailer states.
Status check_pack_v3_layout(std::uint64_t body_len, const SegmentIndex& index, std::size_t workers,
                            const PackRangeReader& read);

// A reader over a pack held in memory ("v3 byte range overflow", "short
// captured v3 range").
PackRangeReader captured_range_reader(ByteView pack);

}  // namespace bk::pack
