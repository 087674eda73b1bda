#pragma once
// Reads from open files in which an interrupted read is repeated.

#include <cstddef>
#include <cstdint>

#include "platform/io_result.hpp"

namespace bk::platform {

// One read of at most `size` bytes into `out`; 0 at the end of the file.
IoResult<std::size_t> read_some(int fd, void* out, std::size_t size);

}  // namespace bk::platform
