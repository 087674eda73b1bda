#include "engine/repo_lock/swap_claims.hpp"

#include "engine/repo_lock/owner_file.hpp"

namespace bk::repo_lock {
namespace {

class NoSwapClaims final : public SwapClaims {
 public:
  Result<std::optional<std::filesystem::path>> inspect_repo_swap_claims(const std::filesystem::path&) override {
    return std::optional<std::filesystem::path>{};
  }
  bool root_has_readable_config(const std::filesystem::path&) override { return true; }
  EngineError refuse_swap_claimed_root(context::EngineContext& context, const std::filesystem::path&,
                                       const std::filesystem::path& claim) override {
    return conflict_from_claim_directory(context, claim);
  }
};

}  // namespace

std::shared_ptr<SwapClaims> make_no_swap_claims() { return std::make_shared<NoSwapClaims>(); }

}  // namespace bk::repo_lock
