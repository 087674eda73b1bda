#pragma once
// Reading version-2 packs. A `PackReader` holds the checked trailer entries of
// one pack and reads blobs from one of three places:
//
//   memory  the plaintext pack (opened from a sealed pack or fetched whole)
//   file    a local plaintext pack file, read in place with positioned reads
//   ranges  a plaintext pack object read by byte ranges through the store
//
// Only the trailer is read when a file or ranged reader opens; each blob then
// costs one read of its stored bytes. A reader never changes once opened and
// may serve several threads. Blob bytes are not hashed here: callers compare
// the BLAKE3 of what they get with the hash they asked for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack/pack_trailer.hpp"
#include "engine/pack/stored_payload.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::pack {

class PackReader {
 public:
  enum class Backing : std::uint8_t { Memory, File, Ranges };

  static PackReader in_memory(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                              std::shared_ptr<const Bytes> plaintext);
  static PackReader in_file(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                            platform::File file);
  static PackReader by_ranges(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end,
                              store::RepoStore store, std::string key);

  PackReader(PackReader&&) noexcept = default;
  PackReader& operator=(PackReader&&) noexcept = default;

  const std::string& pack_id() const { return pack_id_; }
  const std::vector<PackEntry>& entries() const { return entries_; }
  // The trailer offset: no blob may reach past it.
  std::uint64_t data_end() const { return data_end_; }
  Backing backing() const { return backing_; }
  // The plaintext pack of a memory reader; null otherwise.
  const std::shared_ptr<const Bytes>& plaintext() const { return memory_; }

  // Exactly `len` bytes of the plaintext pack from `offset` (the I/O error
  // "failed to fill whole buffer" when the file or object ends first).
  Result<Bytes> read_region(std::uint64_t offset, std::uint64_t len) const;
  // The zstd blob stored in [offset, offset + len), decoded into `expected` bytes.
  Result<Bytes> decode_zstd_region(std::uint64_t offset, std::uint64_t len, std::uint64_t expected) const;

 private:
  PackReader(std::string pack_id, std::vector<PackEntry> entries, std::uint64_t data_end, Backing backing)
      : pack_id_(std::move(pack_id)), entries_(std::move(entries)), data_end_(data_end), backing_(backing) {}
  std::string pack_id_;
  std::vector<PackEntry> entries_;
  std::uint64_t data_end_ = 0;
  Backing backing_ = Backing::Memory;
  std::shared_ptr<const Bytes> memory_;
  std::shared_ptr<const platform::File> file_;
  std::optional<store::RepoStore> store_;
  std::string key_;
};

// Opens a version-2 pack given as its stored bytes; `name` is the pack id or a
// path ending in it. A sealed pack is opened with the store's keys first.
// Opening does not compare the bytes with the id.
Result<PackReader> open_pack_reader(const store::RepoStore& store, std::string_view name, Bytes stored);

// Checks in order: size ("pack too small: {name}"), footer magic, footer
// version, trailer bounds, trailer JSON, the name's identity, every hash, every
// entry's lengths.
Result<PackReader> parse_pack_v2(std::string_view name, std::shared_ptr<const Bytes> plaintext);
Result<PackReader> parse_pack_v2(std::string_view name, Bytes plaintext);

// The trailer text checked as a trailer of the pack `name`: JSON, the name's
// identity, every hash, every entry's lengths. Gives the id and the entries.
struct CheckedTrailer {
  std::string pack_id;
  std::vector<PackEntry> entries;
};
Result<CheckedTrailer> check_pack_trailer_text(std::string_view name, std::string_view trailer_text);

// The blob's stored bytes, not decoded.
Result<Bytes> read_stored_blob(const PackReader& reader, const PackEntry& entry);
// The blob's content: lengths checked, bounds checked against the trailer
// offset ("blob entry out of bounds in pack {pack id}"), then decoded.
Result<Bytes> extract_blob_from_pack(const PackReader& reader, std::uint64_t offset, std::uint64_t len,
                                     std::uint64_t uncompressed_len, BlobCompression compression);

// A plaintext pack object read by ranges: its size, its footer (the last 24
// bytes) and its trailer; blobs are then read one range each. "invalid pack id:
// {id}" for an identity without a pack key.
Result<PackReader> open_ranged_pack_reader(const store::RepoStore& store, std::string_view pack_id);

// The two steps of the above: the size and footer, then the trailer.
struct RangedPackFooter {
  std::string pack_id;
  std::string key;
  std::uint64_t size = 0;
  PackFooter footer;
};
Result<RangedPackFooter> read_ranged_pack_footer(const store::RepoStore& store, std::string_view pack_id);
Result<PackReader> open_ranged_pack_reader(const store::RepoStore& store, RangedPackFooter footer);

}  // namespace bk::pack
