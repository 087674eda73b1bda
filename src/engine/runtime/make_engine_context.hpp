#pragma once
// Building the engine context a program's `main` (or a test's fixture) owns:
// every part of every area, each the real one unless the options give another.
// Programs plug in what they have (storage providers, the protection service,
// the claims and hooks of higher layers); tests give stand-ins (a file system
// that injects faults, a manual lock clock, another computer's identity, a
// cheaper key derivation, a volume registry of folders, ...).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/context/engine_context.hpp"
#include "engine/crypto/argon2_kdf.hpp"
#include "engine/crypto/master_key_store.hpp"
#include "engine/destination/destination.hpp"
#include "engine/guardian/protection_route.hpp"
#include "engine/repo/claims.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo_lock/clock.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "engine/repo_lock/swap_claims.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::runtime {

struct EngineOptions {
  // Every file and folder of the engine is reached through it.
  std::shared_ptr<platform::FileSystem> file_system;  // none: the operating system's
  // This computer's name, machine GUID and elevation (stand-ins for tests).
  context::ThisComputer::Settings computer;
  // This computer's machine parts as lock records carry them (tests).
  std::optional<repo_lock::ComputerIdentity> computer_identity;
  std::shared_ptr<repo_lock::LockClock> lock_clock;  // none: the real clock
  crypto::Argon2Cost new_slot_cost = crypto::kNewSlotCost;
  std::shared_ptr<crypto::MasterKeyStore> key_store;                // none: the system's credential store
  std::shared_ptr<guardian::ProtectionRoute> protection_route;      // none: nothing is guarded
  std::shared_ptr<repo::ProviderAccess> provider_access;            // none: provider destinations are refused
  std::shared_ptr<const repo::RepositoryClaims> repository_claims;  // none: no claim is ever in force
  std::shared_ptr<const repo::VolumeRegistry> volumes;              // none: the system's volumes
  repo::CopyBindingConfirmation copy_binding_confirmation;          // none: no binding is confirmed
  std::shared_ptr<repo_lock::SwapClaims> swap_claims;               // none: no root is claimed
  repo_lock::PreLockHook pre_lock_hook;                             // none
  std::shared_ptr<const store::LocationHolds> location_holds;       // none: no hold is registered
  // The clock and the opener of the open-repository caches (tests); empty: the real ones.
  std::function<std::chrono::steady_clock::time_point()> open_cache_clock;
  std::function<Result<repo::Repo>(const destination::Destination&)> open_cache_opener;
};

std::unique_ptr<context::EngineContext> make_engine_context(EngineOptions options = {});

}  // namespace bk::runtime
