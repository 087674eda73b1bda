#include "engine/pack/pack_v3_layout.hpp"

#include <algorithm>
#include <optional>

#include "engine/pack/scoped_workers.hpp"

namespace bk::pack {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

Status tile(std::uint64_t body_len, std::span<const SegmentIndexEntry> entries) {
  std::uint64_t expected = 0;
  for (const auto& e : entries) {
    if (e.frame_file_offset != expected)
      return fail_other(ErrorCode::Corruption, "v3 frame layout: non-contiguous or out-of-order frames");
    if (e.len > kMax - kV3FrameOverhead) return fail_other(ErrorCode::Corruption, "v3 frame length overflow");
    if (e.frame_len != e.len + kV3FrameOverhead)
      return fail_other(ErrorCode::Corruption, "v3 frame length does not match stored_len + nonce + tag");
    if (__builtin_add_overflow(e.frame_file_offset, e.len + kV3FrameOverhead, &expected))
      return fail_other(ErrorCode::Corruption, "v3 frame offset overflow");
  }
  if (expected != body_len) return fail_other(ErrorCode::Corruption, "v3 frame layout does not tile the pack body");
  return {};
}

}  // namespace

Result<std::vector<NonceRange>> plan_nonce_ranges(std::span<const SegmentIndexEntry> entries) {
  std::vector<NonceRange> out;
  std::size_t i = 0;
  while (i < entries.size()) {
    std::uint64_t d = entries[i].frame_file_offset;
    std::uint64_t end = 0;
    if (__builtin_add_overflow(d, kV3NonceLen, &end))
      return fail_other(ErrorCode::Corruption, "v3 nonce range overflow");
    std::size_t g = i + 1;
    for (; g < entries.size(); ++g) {
      std::uint64_t h = entries[g].frame_file_offset;
      std::uint64_t h_end = 0;
      if (__builtin_add_overflow(h, kV3NonceLen, &h_end))
        return fail_other(ErrorCode::Corruption, "v3 nonce range overflow");
      if (h_end < d) return fail_other(ErrorCode::Corruption, "v3 nonce range underflow");
      std::uint64_t gap = h > end ? h - end : 0;
      if (gap > kNonceRangeGap) break;
      if (h_end - d > kNonceRangeMax) break;
      end = h_end;
    }
    out.push_back(NonceRange{i, g, d, end - d});
    i = g;
  }
  return out;
}

Status hash_nonce_range(Blake3& digest, std::span<const SegmentIndexEntry> entries, const NonceRange& range,
                        ByteView read) {
  if (read.size() != range.len) return fail_other(ErrorCode::Corruption, "short v3 frame nonce range read");
  std::uint8_t lengths[16];
  for (std::size_t k = range.first; k < range.end; ++k) {
    const auto& e = entries[k];
    if (e.frame_file_offset < range.start)
      return fail_other(ErrorCode::Corruption, "v3 nonce offset does not fit in memory");
    std::uint64_t r = e.frame_file_offset - range.start;
    if (r > kMax - kV3NonceLen) return fail_other(ErrorCode::Corruption, "v3 nonce offset overflow");
    if (read.size() < r + kV3NonceLen) return fail_other(ErrorCode::Corruption, "short v3 frame nonce range read");
    digest.update(read.subspan(static_cast<std::size_t>(r), kV3NonceLen));
    for (int b = 0; b < 8; ++b) lengths[b] = static_cast<std::uint8_t>(e.frame_len >> (8 * b));
    for (int b = 0; b < 8; ++b) lengths[8 + b] = static_cast<std::uint8_t>(e.len >> (8 * b));
    digest.update(std::span<const std::uint8_t>(lengths, 16));
  }
  return {};
}

Status check_pack_v3_layout(std::uint64_t body_len, const SegmentIndex& index, std::size_t workers,
                            const PackRangeReader& read) {
  BK_TRY_VOID(tile(body_len, index.entries));
  std::vector<NonceRange> ranges = BK_TRY(plan_nonce_ranges(index.entries));
  workers = std::max<std::size_t>(workers, 1);
  Blake3 digest;
  for (std::size_t next = 0; next < ranges.size();) {
    std::size_t batch = std::min(workers, ranges.size() - next);
    std::vector<std::optional<Result<Bytes>>> results(batch);
    run_scoped_workers(batch, [&](std::size_t k) {
      const NonceRange& range = ranges[next + k];
      results[k].emplace(read(range.start, range.len));
    });
    for (std::size_t k = 0; k < batch; ++k) {
      if (!results[k]) return fail_other("v3 nonce range read stopped unexpectedly");
      if (!*results[k]) return fail(std::move(*results[k]).error());
    }
    for (std::size_t k = 0; k < batch; ++k)
      BK_TRY_VOID(hash_nonce_range(digest, index.entries, ranges[next + k], **results[k]));
    next += batch;
  }
  if (digest.finalize() != index.frames_digest)
    return fail_other(ErrorCode::Corruption,
                      "v3 segment index layout digest mismatch (substituted/reordered/truncated frames)");
  return {};
}

PackRangeReader captured_range_reader(ByteView pack) {
  return [pack](std::uint64_t offset, std::uint64_t len) -> Result<Bytes> {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, len, &end)) return fail_other(ErrorCode::Corruption, "v3 byte range overflow");
    if (end > pack.size()) return fail_other(ErrorCode::Corruption, "short captured v3 range");
    return Bytes(pack.begin() + static_cast<std::ptrdiff_t>(offset), pack.begin() + static_cast<std::ptrdiff_t>(end));
  };
}

}  // namespace bk::pack
