#pragma once
// Turning a destination into an open repository (`Repo`). Opening reaches the
// destination as its kind requires (the expected drive, a mounted image, a
// connected share), finds this computer's repository there, reads and checks
// its configuration and refuses a repository whose encryption block vanished
// from a location pinned as encrypted. It takes no lock; the work that follows
// does. A local folder without a repository gets a plain one on first open; a
// share, an image or a storage provider never gets one implicitly.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/backend/storage_backend.hpp"
#include "engine/context/engine_context.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/destination/destination.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo {

Result<Repo> open_repository_at_destination(context::EngineContext& context,
                                            const destination::Destination& destination);
// The existing repository of a cloud storage destination: the destination's
// prefix, or "BrightKeeper/" + this computer's folder when the prefix is empty.
Result<Repo> open_cloud_destination_repository(context::EngineContext& context,
                                               const destination::Destination& destination);
// A connected share or a mounted image at `path` (never creates a repository).
Result<Repo> open_mounted_destination_repository(context::EngineContext& context, const std::filesystem::path& path,
                                                 const destination::Destination& destination);
// The repository of this computer in a folder destination (never creates one).
Result<Repo> open_local_repository(context::EngineContext& context, const std::filesystem::path& path);
// The repository whose config.json is in `root`.
Result<Repo> open_repository_at_root(context::EngineContext& context, const std::filesystem::path& root);
// A handle on a known root for `computer`, with the caller's keys when it has
// them; without config.json only a keyless handle (no configuration) is made.
Result<Repo> open_local_repository_handle(context::EngineContext& context, const std::filesystem::path& root,
                                          const std::string& computer,
                                          std::shared_ptr<const crypto::RepositoryKeys> keys = nullptr);
// Creates the last folder of the path when only it is missing (below a real
// folder), then opens like the first open of a local folder.
Result<Repo> open_local_path_repository_creating_folder(context::EngineContext& context,
                                                        const std::filesystem::path& path);
// An existing repository at the root of a provider back end; `label` names it
// in messages and stands in for its root.
Result<Repo> open_provider_repository(context::EngineContext& context, std::shared_ptr<backend::StorageBackend> backend,
                                      const std::string& computer, const std::string& label);

}  // namespace bk::repo
