#include "engine/runtime/make_engine_context.hpp"

#include "engine/pack_index/scan_cache.hpp"
#include "engine/repo/repo_services.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/store/store_services.hpp"
#include "platform/credentials/credential_store.hpp"

namespace bk::runtime {
namespace {

std::shared_ptr<repo::RepoServices> make_repo_services(EngineOptions& options) {
  auto services = std::make_shared<repo::RepoServices>();
  services->provider_access = std::move(options.provider_access);
  services->claims =
      options.repository_claims ? std::move(options.repository_claims) : repo::make_unclaimed_repositories();
  services->volumes = options.volumes ? std::move(options.volumes) : repo::make_system_volume_registry();
  services->copy_binding_confirmation = std::move(options.copy_binding_confirmation);
  services->open_caches.clock = std::move(options.open_cache_clock);
  services->open_caches.opener = std::move(options.open_cache_opener);
  return services;
}

std::shared_ptr<repo_lock::LockServices> make_lock_services(EngineOptions& options) {
  auto services = std::make_shared<repo_lock::LockServices>();
  services->clock = options.lock_clock ? std::move(options.lock_clock) : repo_lock::make_real_lock_clock();
  services->swap_claims = options.swap_claims ? std::move(options.swap_claims) : repo_lock::make_no_swap_claims();
  services->pre_lock_hook = std::move(options.pre_lock_hook);
  services->computer.stand_in = std::move(options.computer_identity);
  return services;
}

// The operating system's file system is stateless and lives as long as the
// program; the context only refers to it.
std::shared_ptr<platform::FileSystem> system_file_system() {
  return std::shared_ptr<platform::FileSystem>(std::shared_ptr<void>(), &platform::default_file_system());
}

}  // namespace

std::unique_ptr<context::EngineContext> make_engine_context(EngineOptions options) {
  context::EngineContext::Parts parts;
  parts.file_system = options.file_system ? std::move(options.file_system) : system_file_system();
  parts.protection_route =
      options.protection_route ? std::move(options.protection_route) : guardian::make_unguarded_route();
  parts.key_store = options.key_store
                        ? std::move(options.key_store)
                        : std::make_shared<crypto::CredentialMasterKeyStore>(platform::make_secret_service_store());
  parts.new_slot_cost = std::make_shared<const crypto::Argon2Cost>(options.new_slot_cost);
  parts.store = store::make_store_services(std::move(options.location_holds));
  parts.repo = make_repo_services(options);
  parts.index = pack_index::make_index_memory();
  parts.locks = make_lock_services(options);
  return std::make_unique<context::EngineContext>(std::move(options.computer), std::move(parts));
}

}  // namespace bk::runtime
