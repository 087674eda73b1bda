#include "engine/repo_lock/swap_claims.hpp"

#include <mutex>

#include "engine/repo_lock/owner_file.hpp"

namespace bk::repo_lock {
namespace {

class NoSwapClaims final : public SwapClaims {
 public:
  Result<std::optional<std::filesystem::path>> inspect_repo_swap_claims(const std::filesystem::path&) override {
    return std::optional<std::filesystem::path>{};
  }
  bool root_has_readable_config(const std::filesystem::path&) override { return true; }
  EngineError refuse_swap_claimed_root(const std::filesystem::path&, const std::filesystem::path& claim) override {
    return conflict_from_claim_directory(claim);
  }
};

std::mutex g_mutex;
std::shared_ptr<SwapClaims>& installed() {
  static std::shared_ptr<SwapClaims> claims = std::make_shared<NoSwapClaims>();
  return claims;
}

}  // namespace

std::shared_ptr<SwapClaims> swap_claims() {
  std::lock_guard lock(g_mutex);
  return installed();
}

void install_swap_claims(std::shared_ptr<SwapClaims> claims) {
  std::lock_guard lock(g_mutex);
  installed() = claims ? std::move(claims) : std::make_shared<NoSwapClaims>();
}

}  // namespace bk::repo_lock
