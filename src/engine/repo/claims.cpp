#include "engine/repo/claims.hpp"

#include <mutex>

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

std::mutex g_mutex;
std::shared_ptr<const RepositoryClaims> g_claims;

}  // namespace

std::shared_ptr<const RepositoryClaims> repository_claims() {
  std::lock_guard lock(g_mutex);
  if (!g_claims) g_claims = std::make_shared<NoClaims>();
  return g_claims;
}

void set_repository_claims(std::shared_ptr<const RepositoryClaims> claims) {
  std::lock_guard lock(g_mutex);
  g_claims = std::move(claims);
}

}  // namespace bk::repo
