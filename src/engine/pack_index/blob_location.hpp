#pragma once
// Where one blob lies: the answer of every blob lookup. Never serialised.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/pack/blob_compression.hpp"

namespace bk::pack_index {

struct BlobLocation {
  // Shared by every location taken from one record.
  std::shared_ptr<const std::string> pack_id;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::uint64_t uncompressed_len = 0;
  pack::BlobCompression compression = pack::BlobCompression::None;
  std::uint64_t frame_file_offset = 0;
  std::uint64_t frame_len = 0;

  bool operator==(const BlobLocation& o) const {
    return (pack_id && o.pack_id ? *pack_id == *o.pack_id : pack_id == o.pack_id) && offset == o.offset &&
           len == o.len && uncompressed_len == o.uncompressed_len && compression == o.compression &&
           frame_file_offset == o.frame_file_offset && frame_len == o.frame_len;
  }
};

// Hashing that lets sets and maps of identities be searched with string views.
struct IdentityHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A set of blob or pack identities.
using IdentitySet = std::unordered_set<std::string, IdentityHash, std::equal_to<>>;
// Blob identity to its location.
using LocationMap = std::unordered_map<std::string, BlobLocation, IdentityHash, std::equal_to<>>;

}  // namespace bk::pack_index
