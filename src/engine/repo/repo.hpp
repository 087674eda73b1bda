#pragma once
// `Repo`, the open repository, and the store view derived from it on every use.
//
// A `Repo` records where the repository lies and what its configuration said
// when it was opened (the identity that later re-reads are compared with), and
// carries the engine context it was opened in. A folder repository gets one
// shared local-folder back end however many store views are made, for as long
// as any of them lives. A repository whose configuration is not of format 2 or
// 3 (or that has none) is read-only.
//
// The keys may be installed by one thread (an unlock) while others make store
// views: they are read with `current_keys` and replaced with `replace_keys`
// only, both atomic. Everything else of a `Repo` is set before it is shared.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/backend/storage_backend.hpp"
#include "engine/context/engine_context.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/destination/destination.hpp"
#include "engine/repo/config.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

inline constexpr std::string_view kOlderFormatReason =
    "This backup uses an older format. You can still browse and restore it, but new backups can't be added to it.";
inline constexpr std::string_view kNonLocalMustExist =
    "Non-local backup repositories must already exist or be created through encrypted setup before use. Finish "
    "encrypted setup for this destination, or adopt an existing BrightKeeper repository, then try again.";

// The configuration last read under a live lease, with that lease's generation.
struct ConfigCacheSlot {
  std::mutex mutex;
  std::optional<std::pair<RepoConfig, std::uint64_t>> entry;
};

// The local-folder back end of a folder repository while some store view uses it.
struct LocalBackendCache {
  std::mutex mutex;
  std::optional<std::pair<std::filesystem::path, std::weak_ptr<backend::StorageBackend>>> entry;
};

struct Repo {
  // The context the repository was opened in (it outlives the repository).
  context::EngineContext* context = nullptr;
  // The repository folder; for a provider repository its display label.
  std::filesystem::path root;
  std::string computer_folder;
  // config.json as read at open; absent only for a handle opened on a folder
  // without one.
  std::optional<RepoConfig> config;
  std::shared_ptr<ConfigCacheSlot> config_cache = std::make_shared<ConfigCacheSlot>();
  // Read and replace only through `current_keys` and `replace_keys`.
  std::shared_ptr<const crypto::RepositoryKeys> keys;
  // Set for provider repositories; folder repositories use the local cache.
  // Only `repository_store` and the opening code use it: everything else goes
  // through the store view, and asks `is_provider_repository`.
  std::shared_ptr<backend::StorageBackend> backend;
  std::shared_ptr<LocalBackendCache> local_backend_cache = std::make_shared<LocalBackendCache>();
  std::uint32_t pack_format = 2;
  bool encrypted = false;
};

// A handle for a configuration read at `root` (pack format and encryption
// taken from the configuration).
Repo make_repo(context::EngineContext& context, std::filesystem::path root, std::string computer_folder,
               std::optional<RepoConfig> config);

// The keys (an atomic read), and their atomic replacement.
std::shared_ptr<const crypto::RepositoryKeys> current_keys(const Repo& repo);
void replace_keys(Repo& repo, std::shared_ptr<const crypto::RepositoryKeys> keys);

// Never fails.
store::RepoStore repository_store(const Repo& repo);
// True for a repository reached through a provider's back end rather than a
// local folder.
inline bool is_provider_repository(const Repo& repo) { return repo.backend != nullptr; }
std::shared_ptr<backend::StorageBackend> cached_local_backend(context::EngineContext& context, LocalBackendCache& cache,
                                                              const std::filesystem::path& root, bool config_captured);

// "This computer has no backup at this destination yet." (kind
// DestinationSetupRequired) for a failure that means nothing is there, when the
// destination's folder exists and is a real folder (or the destination has no folder).
EngineError describe_open_failure(platform::FileSystem& files, const destination::Destination& destination,
                                  EngineError error);
// After opening at a connected share or a mounted image: a missing repository
// becomes the request to finish setup first.
Result<Repo> require_existing_nonlocal_repository(Result<Repo> opened);

}  // namespace bk::repo
