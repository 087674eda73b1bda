#include "engine/repo/claims.hpp"

namespace bk::repo {
namespace {

class NoClaims final : public RepositoryClaims {
 public:
  Status check_swap_claims(const std::filesystem::path&) const override { return {}; }
  Result<std::unique_ptr<SetupClaim>> claim_setup(const std::filesystem::path& folder,
                                                  std::string_view) const override {
    std::filesystem::path p = folder;
    while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    if (!p.has_relative_path() || !p.has_parent_path()) return fail_other("repository setup claim has no parent");
    return std::make_unique<SetupClaim>();
  }
};

}  // namespace

std::shared_ptr<const RepositoryClaims> make_unclaimed_repositories() { return std::make_shared<NoClaims>(); }

}  // namespace bk::repo
