#pragma once
// The tail of a version-2 pack: a compact JSON trailer listing one entry per
// stored blob, then a 24-byte footer that locates the trailer.
//
//   offset 0     body     the stored blob bytes back to back
//   offset B     trailer  {"entries":[{"hash":..,"offset":..,"len":..,"uncompressed_len":..,"compression":..},..]}
//   offset B+T   "FWPK", u32 1, u64 B, u64 T   (little-endian)
//
// The bytes are hashed into the pack's identity, so their form is fixed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack/blob_compression.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::pack {

// One blob of a version-2 pack.
struct PackEntry {
  std::string hash;
  std::uint64_t offset = 0;  // from the start of the pack body
  std::uint64_t len = 0;     // stored bytes
  std::uint64_t uncompressed_len = 0;
  BlobCompression compression = BlobCompression::None;
  bool operator==(const PackEntry&) const = default;
};

const record::RecordCodec<PackEntry>& record_codec(record::tag<PackEntry>);

struct PackTrailer {
  std::vector<PackEntry> entries;  // in body order
  bool operator==(const PackTrailer&) const = default;
};

const record::RecordCodec<PackTrailer>& record_codec(record::tag<PackTrailer>);

inline constexpr std::string_view kPackMagic = "FWPK";
inline constexpr std::uint32_t kPackFooterVersion = 1;
inline constexpr std::size_t kPackFooterLen = 24;

// Where the trailer lies in the plaintext pack.
struct PackFooter {
  std::uint64_t trailer_offset = 0;
  std::uint64_t trailer_len = 0;
  bool operator==(const PackFooter&) const = default;
};

// Appends the compact trailer and the footer to `pack`, which holds exactly the
// body so far.
void append_pack_tail(std::string& pack, const PackTrailer& trailer);
void append_pack_tail(std::vector<std::uint8_t>& pack, const PackTrailer& trailer);

// Reads and checks the footer at the end of a plaintext pack of `pack_size`
// bytes whose last 24 bytes are `footer` (fewer when the pack is smaller).
// `name` is the pack's name for messages.
Result<PackFooter> parse_pack_footer(std::string_view name, std::uint64_t pack_size, std::string_view footer);
inline Result<PackFooter> parse_pack_footer(std::string_view name, std::string_view plaintext) {
  return parse_pack_footer(name, plaintext.size(),
                           plaintext.substr(plaintext.size() > kPackFooterLen ? plaintext.size() - kPackFooterLen : 0));
}

// Reads the trailer text and checks its entries: every hash canonical first,
// then every entry's lengths.
Result<std::vector<PackEntry>> read_pack_trailer(std::string_view name, std::string_view trailer_text);

// The entry checks alone, for entries read some other way.
Status check_pack_entries(std::string_view name, const std::vector<PackEntry>& entries);

}  // namespace bk::pack
