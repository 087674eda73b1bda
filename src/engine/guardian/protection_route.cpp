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

IoError no_service(const ProtectedTarget& target) {
  return IoError::custom(IoKind::Other, "no protection service is available for " + target.path.string());
}

}  // namespace

Result<std::optional<ProtectedTarget>> ProtectionRoute::protected_folder_target(const std::filesystem::path&) {
  return std::optional<ProtectedTarget>{};
}

ChannelResult<SendOutcome> ProtectionRoute::send_protected_file(const ProtectedTarget& target, record::ByteSource&,
                                                                bool) {
  return std::unexpected(no_service(target));
}

ChannelResult<DeleteOutcome> ProtectionRoute::delete_protected_file(const ProtectedTarget& target) {
  return std::unexpected(no_service(target));
}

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

Result<std::optional<ProtectedTarget>> protected_folder_target(const std::filesystem::path& path) {
  return current()->protected_folder_target(path);
}

ChannelResult<SendOutcome> guardian_send_file(const ProtectedTarget& target, record::ByteSource& payload,
                                              bool replace) {
  return current()->send_protected_file(target, payload, replace);
}

ChannelResult<DeleteOutcome> guardian_delete_file(const ProtectedTarget& target) {
  return current()->delete_protected_file(target);
}

}  // namespace bk::guardian
