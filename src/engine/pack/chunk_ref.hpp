#pragma once
// One chunk of a file's content: the chunk's content hash (its blob identity)
// and its length. The ordered list of a file's chunks is the `chunks` of a
// manifest entry; restore finds each chunk through the pack index by its hash.

#include <cstdint>
#include <string>

#include "engine/record/describe.hpp"

namespace bk::pack {

struct ChunkRef {
  std::string hash;
  std::uint32_t len = 0;
  bool operator==(const ChunkRef&) const = default;
};

inline auto describe(record::tag<ChunkRef>) {
  using namespace bk::record;
  return record<ChunkRef>("ChunkRef", field("hash", &ChunkRef::hash), field("len", &ChunkRef::len));
}

}  // namespace bk::pack
