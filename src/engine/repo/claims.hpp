#pragma once
// Machine-local claims beside a repository root: the swap claim a conversion
// holds while it exchanges a repository folder, and the setup claim a new
// repository holds until it is complete. Opening and creating repositories
// consult them through this interface, held by the engine context; the
// repository lock gives it the real claims. Until then no claim is ever in
// force and a setup claim guards nothing beyond its checks (the non-recursive
// creation of a new container folder still keeps two setups apart).

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/error/engine_error.hpp"

namespace bk::repo {

// Held while alive; dropping it releases the claim.
class SetupClaim {
 public:
  virtual ~SetupClaim() = default;
};

class RepositoryClaims {
 public:
  virtual ~RepositoryClaims() = default;
  // Refuses while a swap or setup claim beside the folder is in force.
  virtual Status check_swap_claims(const std::filesystem::path& folder) const = 0;
  // Claims "{operation} repository setup" on the folder.
  virtual Result<std::unique_ptr<SetupClaim>> claim_setup(const std::filesystem::path& folder,
                                                          std::string_view operation) const = 0;
};

// The stand-in under which no claim is ever in force.
std::shared_ptr<const RepositoryClaims> make_unclaimed_repositories();

}  // namespace bk::repo
