#include "engine/guardian/protection_route.hpp"

#include <mutex>

namespace bk::guardian {
namespace {

// No protection service runs beside this program: nothing is guarded.
class Unguarded final : public ProtectionRoute {
 public:
  Result<bool> protected_write_route(const std::filesystem::path&) override { return false; }
  Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t>) override {
    return fail_other("no protection service is available to write " + target.string());
  }
};

std::mutex g_mutex;
std::shared_ptr<ProtectionRoute>& slot() {
  static std::shared_ptr<ProtectionRoute> route = std::make_shared<Unguarded>();
  return route;
}

std::shared_ptr<ProtectionRoute> current() {
  std::lock_guard lock(g_mutex);
  return slot();
}

}  // namespace

std::shared_ptr<ProtectionRoute> install_protection_route(std::shared_ptr<ProtectionRoute> route) {
  if (!route) route = std::make_shared<Unguarded>();
  std::lock_guard lock(g_mutex);
  return std::exchange(slot(), std::move(route));
}

Result<bool> protected_write_route(const std::filesystem::path& target) {
  return current()->protected_write_route(target);
}

Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  return current()->guardian_send_file(target, bytes);
}

}  // namespace bk::guardian
