#pragma once
// Random bytes from the operating system's generator. Code whose failure path
// matters takes the source as a parameter (the system's unless a test hands it
// one that fails).

#include <cstdint>
#include <span>

#include "platform/io_result.hpp"

namespace bk::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual IoStatus fill(std::span<std::uint8_t> out) const = 0;
};

// The operating system's generator (it holds no state).
const RandomSource& system_random();

// `system_random().fill(out)`.
IoStatus fill_random(std::span<std::uint8_t> out);

}  // namespace bk::platform
