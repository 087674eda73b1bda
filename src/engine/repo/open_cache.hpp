#pragma once
// Opening the repository of a destination for the front end's quick questions,
// cheaply and safely. Two process-wide caches, keyed by the destination's JSON
// text: the destination as last resolved (a relocated drive, say) for 30
// seconds, and the opened repository for 4 seconds. Within those windows a
// request costs one drive-identity check and no open. Concurrent requests for
// one destination open it once (the later ones wait for the first and reuse
// it); requests for different destinations open in parallel. The cache maps'
// locks are never held while a destination is reached or a repository opened.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/crypto/master_key_store.hpp"
#include "engine/destination/destination.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo {

using SharedRepo = std::shared_ptr<const Repo>;

inline constexpr std::chrono::seconds kResolvedDestinationLifetime{30};
inline constexpr std::chrono::seconds kOpenRepositoryLifetime{4};

// The repository of this computer at the destination, or nothing when the
// destination holds none (no repository is ever created here).
Result<std::optional<SharedRepo>> open_repository_cached(const destination::Destination& destination);
// The open-repository cache alone, without resolving the destination.
Result<SharedRepo> open_repository_shared(const destination::Destination& destination);

// Opens the repository of a destination and unlocks an encrypted one with its
// saved key; "This backup location is encrypted and locked. Unlock it in
// BrightKeeper and try again." (kind Locked) without one.
Result<Repo> open_repository_for_destination(const destination::Destination& destination,
                                             crypto::MasterKeyStore& keys);

// Tests and embedding: the clock, the opener, and the key store the caches
// use (empty functions / nullptr restore the defaults); dropping every entry.
void set_open_cache_clock(std::function<std::chrono::steady_clock::time_point()> clock);
void set_open_cache_opener(std::function<Result<Repo>(const destination::Destination&)> opener);
void set_open_cache_key_store(crypto::MasterKeyStore* keys);
void clear_repository_caches();

}  // namespace bk::repo
