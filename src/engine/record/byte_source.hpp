#pragma once
// Where a streaming reader takes its bytes from: a file, a decompressor, a
// network body. A source hands out bytes in pieces; 0 bytes means the end.

#include <cstddef>
#include <string_view>

#include "engine/error/engine_error.hpp"

namespace bk::record {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `capacity` bytes into `buffer`; 0 at the end of the input.
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

// A source over bytes already in memory, handed out in pieces of at most
// `piece` bytes (small pieces let tests cross every buffer boundary).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t piece = SIZE_MAX) : bytes_(bytes), piece_(piece) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace bk::record
