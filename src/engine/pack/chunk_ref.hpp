#pragma once
// One chunk of a file's content: the chunk's content hash (its blob identity)
// and its length. The ordered list of a file's chunks is the `chunks` of a
// manifest entry; restore finds each chunk through the pack index by its hash.

#include <cstdint>
#include <string>

#include "engine/record/record_codec.hpp"

namespace bk::pack {

struct ChunkRef {
  std::string hash;
  std::uint32_t len = 0;
  bool operator==(const ChunkRef&) const = default;
};

const record::RecordCodec<ChunkRef>& record_codec(record::tag<ChunkRef>);

}  // namespace bk::pack
