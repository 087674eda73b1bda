#pragma once
// Random bytes from the operating system's generator.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/io_result.hpp"

namespace bk::platform {

IoStatus fill_random(std::span<std::uint8_t> out);

// Tests: makes every later `fill_random` fail with this errno; nullopt restores
// the real generator.
void inject_random_failure(std::optional<int> err);

}  // namespace bk::platform
