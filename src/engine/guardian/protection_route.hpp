#pragma once
// The route of writes into folders that the protection service guards. Such a
// file is never written by this process; its bytes are handed to the service,
// which writes them. The service is a separate program; the route to it is
// installed by the program at start. Until one is installed no path is guarded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "engine/error/engine_error.hpp"

namespace bk::guardian {

class ProtectionRoute {
 public:
  virtual ~ProtectionRoute() = default;
  // Whether writes to `target` go through the protection service.
  virtual Result<bool> protected_write_route(const std::filesystem::path& target) = 0;
  // Has the protection service write `bytes` as the whole file `target`.
  virtual Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) = 0;
};

// Installs the process-wide route; nullptr puts back the stand-in that guards
// nothing. Returns the route that was installed before.
std::shared_ptr<ProtectionRoute> install_protection_route(std::shared_ptr<ProtectionRoute> route);

// The questions put to the installed route.
Result<bool> protected_write_route(const std::filesystem::path& target);
Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace bk::guardian
