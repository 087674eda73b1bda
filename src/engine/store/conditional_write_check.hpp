#pragma once
// Whether a repository's storage can be trusted to fence writers of several
// computers: it must really refuse to create an object that already exists.
// Some providers advertise create-only writes but do not honour them, so the
// check proves it once per storage location and engine context by writing a probe
// object twice and then asking for a compare-and-swap that must be refused,
// and remembers the answer. A storage that fails is not an error: a warning goes to
// standard error and only the tasks of this computer are coordinated.

#include <optional>
#include <string>
#include <string_view>

#include "engine/backend/storage_backend.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::store {

inline constexpr std::string_view kConditionalWriteProbeKey = "locks/conditional-write-check.json";
// The probe object's exact content (114 bytes), left in place after the check.
inline constexpr std::string_view kConditionalWriteProbe =
    "{\n  \"purpose\": \"BrightKeeper checks that this storage refuses to replace an existing object when asked "
    "not to.\"\n}\n";

// Create-only write through the store view: refused on a read-only
// repository and for a non-canonical key; then the back end's answer.
Result<CreateOutcome> create_repository_object(const RepoStore& store, std::string_view key, ByteView bytes);

// Compare-and-swap through the store view: refused on a read-only repository
// and for a non-canonical key; then the back end's answer (true replaced,
// false the object holds something else or is missing, none not offered).
Result<backend::ConditionalAnswer> swap_repository_object(const RepoStore& store, std::string_view key,
                                                          ByteView expected, ByteView replacement);

// Whether the storage refuses a write whose condition cannot hold, for the
// object at `key` that holds exactly `bytes`: a compare-and-swap that expects
// other content must be refused. Yes, no (it swapped), or no answer when the
// back end does not offer compare-and-swap.
Result<backend::ConditionalAnswer> confirm_repository_object_write(const RepoStore& store, std::string_view key,
                                                                   ByteView bytes);

// The cache key of a repository on remote storage: its provider, account or
// endpoint, container and prefix texts, one per line. A repository on a local
// path has none.
std::string conditional_write_cache_key(std::string_view provider, std::string_view account,
                                        std::string_view container, std::string_view prefix);

// True when the storage honours conditional writes. False at once (no probe,
// no warning) for a back end whose capabilities do not offer conditional
// writes. With a cache key the answer is remembered for the life of
// the engine context; storage errors are returned and never remembered.
Result<bool> check_conditional_write_support(const RepoStore& store, const std::optional<std::string>& cache_key);

}  // namespace bk::store
