#include "engine/record/byte_source.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/record/read_error.hpp"

namespace bk::record {

Result<std::size_t> MemorySource::read(char* buffer, std::size_t capacity) {
  std::size_t n = std::min({capacity, piece_, bytes_.size()});
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::string ReadFailure::text() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

}  // namespace bk::record
