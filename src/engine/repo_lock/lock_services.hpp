#pragma once
// What the repository lock keeps in the engine context: its clock, the swap
// claims and the pre-lock hook it was given, this computer's machine identity,
// the registries of leases and pending releases (with their cleanup thread,
// which the context owns), and the observations of locks held elsewhere.

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/context/engine_context.hpp"
#include "engine/repo_lock/clock.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "engine/repo_lock/swap_claims.hpp"

namespace bk::repo_lock {

struct LockServices {
  std::shared_ptr<LockClock> clock;         // never null
  std::shared_ptr<SwapClaims> swap_claims;  // never null
  PreLockHook pre_lock_hook;                // none: nothing runs before a lock request
  ComputerIdentityCell computer;
  LockRegistries registries;
  LockObservations observations;
  // Tests: runs after the release of leftover locks inspected a local marker
  // and before it removes it (another task may take the lock in between).
  std::function<void(const std::filesystem::path& marker)> before_leftover_removal;
};

inline LockServices& lock_services(context::EngineContext& context) { return context.lock_services(); }
inline LockClock& lock_clock(context::EngineContext& context) { return *context.lock_services().clock; }

}  // namespace bk::repo_lock
