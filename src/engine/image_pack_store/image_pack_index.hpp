#pragma once
// The index of one image pack, "image-packs/index/<pack id>.json": where each
// captured block lies in the pack. Written as pretty JSON; every key is
// required when read, unknown keys are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/describe.hpp"

namespace bk::image_pack_store {

struct ImagePackIndexEntry {
  std::string hash;               // the block's content hash
  std::uint64_t offset = 0;       // in the pack
  std::uint64_t stored_size = 0;  // bytes the block occupies in the pack
  std::uint64_t plaintext_size = 0;
  bool operator==(const ImagePackIndexEntry&) const = default;
};

inline auto describe(record::tag<ImagePackIndexEntry>) {
  using namespace bk::record;
  return record<ImagePackIndexEntry>("ImagePackIndexEntry", field("hash", &ImagePackIndexEntry::hash),
                                     field("offset", &ImagePackIndexEntry::offset),
                                     field("stored_size", &ImagePackIndexEntry::stored_size),
                                     field("plaintext_size", &ImagePackIndexEntry::plaintext_size));
}

inline constexpr std::uint32_t kImagePackIndexVersion = 1;

struct ImagePackIndex {
  std::uint32_t version = kImagePackIndexVersion;
  std::string pack_id;  // also names the index object
  std::vector<ImagePackIndexEntry> entries;
  bool operator==(const ImagePackIndex&) const = default;
};

inline auto describe(record::tag<ImagePackIndex>) {
  using namespace bk::record;
  return record<ImagePackIndex>("ImagePackIndex", field("version", &ImagePackIndex::version),
                                field("pack_id", &ImagePackIndex::pack_id),
                                field("entries", &ImagePackIndex::entries));
}

// What the image pack store accepts after reading: version 1 with at least one entry.
Status check_image_pack_index(const ImagePackIndex& index);

}  // namespace bk::image_pack_store
