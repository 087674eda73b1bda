#include "engine/hash/file_hash.hpp"

#include <span>
#include <vector>

namespace bk {

platform::IoResult<FileDigest> blake3_of_file(const platform::File& file, std::size_t step) {
  std::vector<std::uint8_t> buffer(step);
  Blake3 hasher;
  FileDigest digest;
  for (;;) {
    auto n = file.read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    hasher.update(std::span<const std::uint8_t>(buffer.data(), *n));
    digest.len += *n;
  }
  digest.hash = hasher.finalize();
  return digest;
}

}  // namespace bk
