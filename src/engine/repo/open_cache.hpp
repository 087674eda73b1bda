#pragma once
// Opening the repository of a destination for the front end's quick questions,
// cheaply and safely. Two caches of the engine context, keyed by the
// destination's JSON text: the destination as last resolved (a relocated drive, say) for 30
// seconds, and the opened repository for 4 seconds. Within those windows a
// request costs one drive-identity check and no open. Concurrent requests for
// one destination open it once (the later ones wait for the first and reuse
// it); requests for different destinations open in parallel. The cache maps'
// locks are never held while a destination is reached or a repository opened.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/context/engine_context.hpp"
#include "engine/crypto/master_key_store.hpp"
#include "engine/destination/destination.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo {

using SharedRepo = std::shared_ptr<const Repo>;

inline constexpr std::chrono::seconds kResolvedDestinationLifetime{30};
inline constexpr std::chrono::seconds kOpenRepositoryLifetime{4};

// The two caches. The clock and the opener are the real ones unless a test
// gave the context others.
struct OpenCaches {
  using Clock = std::chrono::steady_clock;
  struct Resolved {
    destination::Destination destination;
    Clock::time_point stored_at;
  };
  struct Slot {
    std::mutex mutex;
    std::optional<std::pair<SharedRepo, Clock::time_point>> value;
  };

  std::function<Clock::time_point()> clock;
  std::function<Result<Repo>(const destination::Destination&)> opener;
  std::mutex resolved_mutex;
  std::map<std::string, Resolved> resolved;
  std::mutex slots_mutex;
  std::map<std::string, std::shared_ptr<Slot>> slots;
};

// The repository of this computer at the destination, or nothing when the
// destination holds none (no repository is ever created here). Encrypted
// repositories are unlocked with the key the context's key store saved.
Result<std::optional<SharedRepo>> open_repository_cached(context::EngineContext& context,
                                                         const destination::Destination& destination);
// The open-repository cache alone, without resolving the destination.
Result<SharedRepo> open_repository_shared(context::EngineContext& context, const destination::Destination& destination);

// Opens the repository of a destination and unlocks an encrypted one with its
// saved key; "This backup location is encrypted and locked. Unlock it in
// BrightKeeper and try again." (kind Locked) without one.
Result<Repo> open_repository_for_destination(context::EngineContext& context,
                                             const destination::Destination& destination, crypto::MasterKeyStore& keys);

// Drops every entry of both caches.
void clear_repository_caches(context::EngineContext& context);

}  // namespace bk::repo
