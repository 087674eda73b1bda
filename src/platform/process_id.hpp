#pragma once
// This process's identifier.

#include <cstdint>

namespace bk::platform {

std::uint32_t current_process_id();

}  // namespace bk::platform
