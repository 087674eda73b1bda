#pragma once
// Whether a repository's storage can be trusted to fence writers of several
// computers: it must really refuse to create an object that already exists.
// Some providers advertise create-only writes but do not honour them, so the
// check proves it once per storage location and process by writing a probe
// object twice and asking the storage to confirm the conditional write, and
// remembers the answer. A storage that fails is not an error: a warning goes to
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

// Whether the storage refuses a write whose condition on `bytes` at `key`
// cannot hold: yes, no, or no answer when the back end cannot tell.
Result<backend::ConditionalAnswer> confirm_repository_object_write(const RepoStore& store, std::string_view key,
                                                                   ByteView bytes);

// The cache key of a repository on remote storage: its provider, account or
// endpoint, container and prefix texts, one per line. A repository on a local
// path has none.
std::string conditional_write_cache_key(std::string_view provider, std::string_view account,
                                        std::string_view container, std::string_view prefix);

// True when the storage honours conditional writes. False at once (no probe,
// no warning) for a back end that does not offer both create-only writes and
// compare-and-swap. With a cache key the answer is remembered for the life of
// the process; storage errors are returned and never remembered.
Result<bool> check_conditional_write_support(const RepoStore& store, const std::optional<std::string>& cache_key);

}  // namespace bk::store
