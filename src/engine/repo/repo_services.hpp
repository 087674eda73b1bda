#pragma once
// What the repository area keeps in the engine context: what the program plugs
// in (provider access, the claims beside repository roots, the volume registry,
// the copy-binding confirmation of the plan settings), the open-repository
// caches and the live remote leases that key the configuration cache.

#include <memory>

#include "engine/context/engine_context.hpp"
#include "engine/repo/claims.hpp"
#include "engine/repo/config_access.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/open_cache.hpp"

namespace bk::repo {

struct RepoServices {
  std::shared_ptr<ProviderAccess> provider_access;    // none: provider destinations are refused
  std::shared_ptr<const RepositoryClaims> claims;     // never null
  std::shared_ptr<const VolumeRegistry> volumes;      // never null
  CopyBindingConfirmation copy_binding_confirmation;  // none: no binding is confirmed
  OpenCaches open_caches;
  LiveLeases live_leases;
};

inline const RepositoryClaims& repository_claims(context::EngineContext& context) {
  return *context.repo_services().claims;
}
inline const VolumeRegistry& volumes(context::EngineContext& context) { return *context.repo_services().volumes; }

}  // namespace bk::repo
