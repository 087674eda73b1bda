#pragma once
// Reads from open files in which an interrupted read is repeated.

#include <cstddef>
#include <cstdint>

#include "platform/io_result.hpp"

namespace bk::platform {

// One read of at most `size` bytes into `out`; 0 at the end of the file.
IoResult<std::size_t> read_some(int fd, void* out, std::size_t size);

// Reads until `size` bytes are in `out` or the file ends; the number of bytes
// read (fewer than `size` only at the end of the file).
IoResult<std::size_t> read_up_to(int fd, void* out, std::size_t size);

// Fills `out` with the `size` bytes at `offset` by positioned reads; a file
// that ends first fails (unexpected end, "failed to fill whole buffer").
IoStatus read_exact_at(int fd, void* out, std::size_t size, std::uint64_t offset);

}  // namespace bk::platform
