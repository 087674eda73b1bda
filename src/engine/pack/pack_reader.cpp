#include "engine/pack/pack_reader.hpp"

#include <cstring>

#include <fmt/format.h>

#include "engine/compression/decompress.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/record/record.hpp"
#include "engine/store/object_reads.hpp"

namespace bk::pack {
namespace {

EngineError short_read() { return IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer"); }

std::string_view text_of(const Bytes& bytes, std::uint64_t offset, std::uint64_t len) {
  return {reinterpret_cast<const char*>(bytes.data()) + offset, static_cast<std::size_t>(len)};
}

}  // namespace

PackReader PackReader::in_memory(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                                 std::shared_ptr<const Bytes> plaintext) {
  PackReader r(std::move(pack_id), std::move(entries), data_end, Backing::Memory);
  r.memory_ = std::move(plaintext);
  return r;
}

PackReader PackReader::in_file(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                               platform::File file) {
  PackReader r(std::move(pack_id), std::move(entries), data_end, Backing::File);
  r.file_ = std::make_shared<const platform::File>(std::move(file));
  return r;
}

PackReader PackReader::by_ranges(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                                 store::RepoStore store, std::string key) {
  PackReader r(std::move(pack_id), std::move(entries), data_end, Backing::Ranges);
  r.store_ = std::move(store);
  r.key_ = std::move(key);
  return r;
}

Result<Bytes> PackReader::read_region(std::uint64_t offset, std::uint64_t len) const {
  switch (backing_) {
    case Backing::Memory: {
      if (offset > memory_->size() || len > memory_->size() - offset) return fail(short_read());
      auto first = memory_->begin() + static_cast<std::ptrdiff_t>(offset);
      return Bytes(first, first + static_cast<std::ptrdiff_t>(len));
    }
    case Backing::File: {
      Bytes out(static_cast<std::size_t>(len));
      BK_TRY_VOID(platform::read_exact_at(*file_, out, offset));
      return out;
    }
    case Backing::Ranges: {
      Bytes out = BK_TRY(store::read_repository_object_range(*store_, key_, offset, len));
      if (out.size() != len) return fail(short_read());
      return out;
    }
  }
  return fail_other("unknown pack backing");
}

Result<Bytes> PackReader::decode_zstd_region(std::uint64_t offset, std::uint64_t len, std::uint64_t expected) const {
  switch (backing_) {
    case Backing::Memory:
      if (offset > memory_->size() || len > memory_->size() - offset) return fail(short_read());
      return decompress_stored_payload(BlobCompression::Zstd,
                                       ByteView(memory_->data() + offset, static_cast<std::size_t>(len)), expected);
    case Backing::File: {
      compression::FileRangeSource source(*file_, offset, len);
      return compression::decompress_zstd_bounded(source, expected);
    }
    case Backing::Ranges: {
      Bytes stored = BK_TRY(read_region(offset, len));
      return decompress_stored_payload(BlobCompression::Zstd, ByteView(stored), expected);
    }
  }
  return fail_other("unknown pack backing");
}

Result<CheckedTrailer> check_pack_trailer_text(std::string_view name, std::string_view trailer_text) {
  PackTrailer trailer = BK_TRY(record::from_json<PackTrailer>(trailer_text));
  std::string id = BK_TRY(pack_id_from_path(name));
  BK_TRY_VOID(check_pack_entries(name, trailer.entries));
  return CheckedTrailer{std::move(id), std::move(trailer.entries)};
}

Result<PackReader> parse_pack_v2(std::string_view name, std::shared_ptr<const Bytes> plaintext) {
  const Bytes& bytes = *plaintext;
  PackFooter footer = BK_TRY(parse_pack_footer(name, text_of(bytes, 0, bytes.size())));
  CheckedTrailer trailer =
      BK_TRY(check_pack_trailer_text(name, text_of(bytes, footer.trailer_offset, footer.trailer_len)));
  return PackReader::in_memory(std::move(trailer.pack_id), std::move(trailer.entries), footer.trailer_offset,
                               std::move(plaintext));
}

Result<PackReader> parse_pack_v2(std::string_view name, Bytes plaintext) {
  return parse_pack_v2(name, std::make_shared<const Bytes>(std::move(plaintext)));
}

Result<PackReader> open_pack_reader(const store::RepoStore& store, std::string_view name, Bytes stored) {
  if (!store.keys) return parse_pack_v2(name, std::move(stored));
  Bytes plaintext = BK_TRY(crypto::open_sealed_file(store.keys->object_key,
                                                    store.keys->associated_data(crypto::ObjectKind::Pack), stored));
  Bytes().swap(stored);
  return parse_pack_v2(name, std::move(plaintext));
}

Result<Bytes> read_stored_blob(const PackReader& reader, const PackEntry& entry) {
  BK_TRY_VOID(check_blob_lengths(entry.len, entry.uncompressed_len, entry.compression));
  std::uint64_t end = 0;
  if (__builtin_add_overflow(entry.offset, entry.len, &end) || end > reader.data_end())
    return fail_other(ErrorCode::Corruption, fmt::format("blob entry out of bounds in pack {}", reader.pack_id()));
  return reader.read_region(entry.offset, entry.len);
}

Result<Bytes> extract_blob_from_pack(const PackReader& reader, std::uint64_t offset, std::uint64_t len,
                                     std::uint64_t uncompressed_len, BlobCompression compression) {
  BK_TRY_VOID(check_blob_lengths(len, uncompressed_len, compression));
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, len, &end) || end > reader.data_end())
    return fail_other(ErrorCode::Corruption, fmt::format("blob entry out of bounds in pack {}", reader.pack_id()));
  if (compression == BlobCompression::Zstd) return reader.decode_zstd_region(offset, len, uncompressed_len);
  Bytes raw = BK_TRY(reader.read_region(offset, len));
  return decompress_stored_payload(BlobCompression::None, std::move(raw), uncompressed_len);
}

Result<RangedPackFooter> read_ranged_pack_footer(const store::RepoStore& store, std::string_view pack_id) {
  auto key = pack_key(pack_id);
  if (!key) return fail_other(fmt::format("invalid pack id: {}", pack_id));
  std::uint64_t size = BK_TRY(store::repository_object_size(store, *key));
  if (size < kPackFooterLen) return fail_other(ErrorCode::Corruption, fmt::format("pack too small: {}", pack_id));
  Bytes tail = BK_TRY(store::read_repository_object_range(store, *key, size - kPackFooterLen, kPackFooterLen));
  PackFooter footer = BK_TRY(parse_pack_footer(pack_id, size, text_of(tail, 0, tail.size())));
  return RangedPackFooter{std::string(pack_id), std::move(*key), size, footer};
}

Result<PackReader> open_ranged_pack_reader(const store::RepoStore& store, RangedPackFooter footer) {
  Bytes trailer = BK_TRY(store::read_repository_object_range(store, footer.key, footer.footer.trailer_offset,
                                                             footer.footer.trailer_len));
  if (trailer.size() != footer.footer.trailer_len) return fail(short_read());
  CheckedTrailer checked = BK_TRY(check_pack_trailer_text(footer.pack_id, text_of(trailer, 0, trailer.size())));
  return PackReader::by_ranges(std::move(checked.pack_id), std::move(checked.entries), footer.footer.trailer_offset,
                               store, std::move(footer.key));
}

Result<PackReader> open_ranged_pack_reader(const store::RepoStore& store, std::string_view pack_id) {
  return open_ranged_pack_reader(store, BK_TRY(read_ranged_pack_footer(store, pack_id)));
}

}  // namespace bk::pack
