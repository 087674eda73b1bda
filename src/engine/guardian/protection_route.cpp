#include "engine/guardian/protection_route.hpp"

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

std::shared_ptr<ProtectionRoute> make_unguarded_route() { return std::make_shared<Unguarded>(); }

}  // namespace bk::guardian
