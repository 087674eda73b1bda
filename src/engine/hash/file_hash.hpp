#pragma once
// BLAKE3 of what an open file holds, read in steps through one buffer.

#include <cstddef>
#include <cstdint>

#include "engine/hash/blake3_hash.hpp"
#include "platform/file_system.hpp"

namespace bk {

struct FileDigest {
  Digest32 hash{};
  std::uint64_t len = 0;
};

// The digest and the length of everything `file` yields from its current
// position to its end, read `step` bytes at a time.
platform::IoResult<FileDigest> blake3_of_file(const platform::File& file, std::size_t step);

}  // namespace bk
