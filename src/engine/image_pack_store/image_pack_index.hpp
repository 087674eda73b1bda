#pragma once
// The index of one image pack, "image-packs/index/<pack id>.json": where each
// captured block lies in the pack. Written as pretty JSON; every key is
// required when read, unknown keys are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::image_pack_store {

struct ImagePackIndexEntry {
  std::string hash;               // the block's content hash
  std::uint64_t offset = 0;       // in the pack
  std::uint64_t stored_size = 0;  // bytes the block occupies in the pack
  std::uint64_t plaintext_size = 0;
  bool operator==(const ImagePackIndexEntry&) const = default;
};

const record::RecordCodec<ImagePackIndexEntry>& record_codec(record::tag<ImagePackIndexEntry>);

inline constexpr std::uint32_t kImagePackIndexVersion = 1;

struct ImagePackIndex {
  std::uint32_t version = kImagePackIndexVersion;
  std::string pack_id;  // also names the index object
  std::vector<ImagePackIndexEntry> entries;
  bool operator==(const ImagePackIndex&) const = default;
};

const record::RecordCodec<ImagePackIndex>& record_codec(record::tag<ImagePackIndex>);

// What the image pack store accepts after reading: version 1 with at least one entry.
Status check_image_pack_index(const ImagePackIndex& index);

}  // namespace bk::image_pack_store
