#include "engine/pack/pack_trailer.hpp"

#include <cstring>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

namespace bk::pack {

auto describe(record::tag<PackEntry>) {
  using namespace record;
  return record::record<PackEntry>("PackEntry", field("hash", &PackEntry::hash), field("offset", &PackEntry::offset),
                                   field("len", &PackEntry::len),
                                   field("uncompressed_len", &PackEntry::uncompressed_len),
                                   field("compression", &PackEntry::compression).or_value(BlobCompression::None));
}

auto describe(record::tag<PackTrailer>) {
  using namespace record;
  return record::record<PackTrailer>("PackTrailer", field("entries", &PackTrailer::entries));
}

const record::RecordCodec<PackEntry>& record_codec(record::tag<PackEntry>) {
  return record::described_codec<PackEntry>();
}
const record::RecordCodec<PackTrailer>& record_codec(record::tag<PackTrailer>) {
  return record::described_codec<PackTrailer>();
}

namespace {

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

}  // namespace

void append_pack_tail(std::string& pack, const PackTrailer& trailer) {
  std::uint64_t body_len = pack.size();
  record::write_json(pack, trailer);
  std::uint64_t trailer_len = pack.size() - body_len;
  pack.append(kPackMagic);
  put_le(pack, kPackFooterVersion, 4);
  put_le(pack, body_len, 8);
  put_le(pack, trailer_len, 8);
}

void append_pack_tail(std::vector<std::uint8_t>& pack, const PackTrailer& trailer) {
  std::string tail;
  record::write_json(tail, trailer);
  std::uint64_t trailer_len = tail.size();
  tail.append(kPackMagic);
  put_le(tail, kPackFooterVersion, 4);
  put_le(tail, pack.size(), 8);
  put_le(tail, trailer_len, 8);
  pack.insert(pack.end(), tail.begin(), tail.end());
}

Result<PackFooter> parse_pack_footer(std::string_view name, std::uint64_t pack_size, std::string_view footer) {
  if (pack_size < kPackFooterLen || footer.size() < kPackFooterLen)
    return fail_other(ErrorCode::Corruption, fmt::format("pack too small: {}", name));
  footer = footer.substr(footer.size() - kPackFooterLen);
  if (footer.substr(0, 4) != kPackMagic)
    return fail_other(ErrorCode::Corruption, fmt::format("bad pack magic: {}", name));
  auto version = static_cast<std::uint32_t>(get_le(footer, 4, 4));
  if (version != kPackFooterVersion)
    return fail_other(ErrorCode::Corruption, fmt::format("unsupported pack version {} in {}", version, name));
  PackFooter out{get_le(footer, 8, 8), get_le(footer, 16, 8)};
  std::uint64_t limit = pack_size - kPackFooterLen;
  if (out.trailer_offset + out.trailer_len < out.trailer_offset || out.trailer_offset > limit ||
      out.trailer_offset + out.trailer_len > limit)
    return fail_user(ErrorKind::RepoCorrupt, fmt::format("corrupt pack trailer bounds: {}", name));
  return out;
}

Status check_pack_entries(std::string_view name, const std::vector<PackEntry>& entries) {
  for (const auto& e : entries)
    if (!is_lower_hex_digest(e.hash))
      return fail_other(ErrorCode::Corruption,
                        fmt::format("pack {} contains a noncanonical blob identity {}", name, e.hash));
  for (const auto& e : entries) BK_TRY_VOID(check_blob_lengths(e.len, e.uncompressed_len, e.compression));
  return {};
}

Result<std::vector<PackEntry>> read_pack_trailer(std::string_view name, std::string_view trailer_text) {
  PackTrailer trailer = BK_TRY(record::from_json<PackTrailer>(trailer_text));
  BK_TRY_VOID(check_pack_entries(name, trailer.entries));
  return std::move(trailer.entries);
}

}  // namespace bk::pack
