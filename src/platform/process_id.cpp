#include "platform/process_id.hpp"

#include <unistd.h>

namespace bk::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace bk::platform
