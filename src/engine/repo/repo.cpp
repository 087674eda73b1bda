#include "engine/repo/repo.hpp"

#include "engine/backend/local_backend.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/layout.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

EngineError setup_required(std::string_view text) {
  return EngineError::user(ErrorKind::DestinationSetupRequired, std::string(text));
}

}  // namespace

Repo make_repo(context::EngineContext& context, fs::path root, std::string computer_folder,
               std::optional<RepoConfig> config) {
  Repo repo;
  repo.context = &context;
  repo.root = std::move(root);
  repo.computer_folder = std::move(computer_folder);
  if (config && config->encryption) {
    repo.encrypted = true;
    repo.pack_format = config->encryption->pack_format;
  }
  repo.config = std::move(config);
  return repo;
}

std::shared_ptr<const crypto::RepositoryKeys> current_keys(const Repo& repo) { return std::atomic_load(&repo.keys); }

void replace_keys(Repo& repo, std::shared_ptr<const crypto::RepositoryKeys> keys) {
  std::atomic_store(&repo.keys, std::move(keys));
}

std::shared_ptr<backend::StorageBackend> cached_local_backend(context::EngineContext& context, LocalBackendCache& cache,
                                                              const fs::path& root, bool config_captured) {
  {
    std::lock_guard lock(cache.mutex);
    if (cache.entry && (cache.entry->first == root || same_path_components(cache.entry->first, root)))
      if (auto alive = cache.entry->second.lock()) return alive;
  }
  auto made = std::make_shared<backend::LocalBackend>(context, root, config_captured);
  std::lock_guard lock(cache.mutex);
  cache.entry.emplace(root, made);
  return made;
}

store::RepoStore repository_store(const Repo& repo) {
  store::RepoStore view(*repo.context, repo.backend ? repo.backend
                                                    : cached_local_backend(*repo.context, *repo.local_backend_cache,
                                                                           repo.root, repo.config.has_value()));
  view.keys = current_keys(repo);
  view.writer_pack_format =
      view.keys && repo.config && repo.config->encryption && repo.config->encryption->pack_format >= 3 ? 3 : 2;
  if (!repo.config || (repo.config->version != 2 && repo.config->version != 3)) {
    static const auto reason = std::make_shared<const std::string>(kOlderFormatReason);  // a constant
    view.read_only_reason = reason;
  }
  return view;
}

EngineError describe_open_failure(platform::FileSystem& files, const destination::Destination& destination,
                                  EngineError error) {
  std::optional<fs::path> folder = destination_folder(destination);
  if (!folder) {
    if (error.is_not_found()) return setup_required("This computer has no backup at this destination yet.");
    return error;
  }
  auto st = files.status(*folder);
  if (st && st->kind == platform::EntryKind::Folder && error.is_not_found())
    return setup_required("This computer has no backup at this destination yet.");
  return error;
}

Result<Repo> require_existing_nonlocal_repository(Result<Repo> opened) {
  if (opened) return opened;
  const EngineError& e = opened.error();
  if (e.is_not_found()) return fail(setup_required(kNonLocalMustExist));
  return opened;
}

}  // namespace bk::repo
