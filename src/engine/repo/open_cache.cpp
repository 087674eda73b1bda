#include "engine/repo/open_cache.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "engine/repo/destination_access.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/locate.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo/repo_services.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace destination;

namespace {

using Resolved = OpenCaches::Resolved;
using Slot = OpenCaches::Slot;

OpenCaches& caches(context::EngineContext& context) { return context.repo_services().open_caches; }

Clock::time_point now(context::EngineContext& context) {
  const auto& clock = caches(context).clock;
  return clock ? clock() : Clock::now();
}

// Less than `lifetime` whole seconds since `then` (a `then` after now counts as fresh).
bool fresh(context::EngineContext& context, Clock::time_point then, std::chrono::seconds lifetime) {
  Clock::time_point current = now(context);
  if (then > current) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(current - then) < lifetime;
}

Result<Repo> open_with_context(context::EngineContext& context, const Destination& destination) {
  if (const auto& opener = caches(context).opener) return opener(destination);
  return open_repository_for_destination(context, destination, context.key_store());
}

Status test_folder_once(platform::FileSystem& files, const fs::path& folder) {
  auto found = files.status_following(folder);
  if (found) return {};
  return fail(found.error());
}

// A folder that is not there, or a drive that is not ready (Windows code 21).
bool is_miss(const EngineError& e) { return e.is_not_found() || e.os_error() == 21; }

// A folder destination's folder must exist; a miss is tried once more after 50 ms.
Status ensure_destination_reachable(platform::FileSystem& files, const Destination& destination) {
  if (destination.kind() == DestinationKind::NetworkShare) return {};
  std::optional<fs::path> folder = destination_folder(destination);
  if (!folder) return {};
  auto first = test_folder_once(files, *folder);
  if (first) return {};
  if (!is_miss(first.error())) return first;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto second = test_folder_once(files, *folder);
  if (second) return {};
  if (!is_miss(second.error())) return second;
  return fail_user(ErrorKind::DestinationUnavailable, "BrightKeeper could not reach the backup destination.");
}

// A backup drive that came back under another mount path, found by its volume identity.
std::optional<Destination> relocate_moved_drive(context::EngineContext& context, const Destination& destination) {
  const auto* local = std::get_if<LocalDestination>(&destination.value);
  if (!local || !local->filesystem_id) return std::nullopt;
  auto moved = relocate_on_volume(context, local->path, *local->filesystem_id);
  if (!moved) return std::nullopt;
  LocalDestination relocated = *local;
  relocated.path = moved->string();
  return Destination{relocated};
}

Result<bool> holds_repository_of_this_computer(context::EngineContext& context, const Destination& destination) {
  if (std::optional<fs::path> folder = destination_folder(destination)) {
    if (BK_TRY(repository_path_exists(context.file_system(), *folder / kConfigFileName))) return true;
    fs::path root = BK_TRY(locate_repository_for_this_computer(context, *folder));
    return repository_path_exists(context.file_system(), root / kConfigFileName);
  }
  std::shared_ptr<ProviderAccess> access = provider_access(context);
  if (destination.kind() != DestinationKind::Cloud || !access) return fail(provider_unavailable_error(destination));
  store::RepoStore view(context, BK_TRY(access->open_backend(destination, access->computer_folder(destination))));
  return BK_TRY(store::stat_repository_object(view, kConfigFileName)).has_value();
}

}  // namespace

Result<Repo> open_repository_for_destination(context::EngineContext& context, const Destination& destination,
                                             crypto::MasterKeyStore& keys) {
  Repo repo = BK_TRY(open_repository_at_destination(context, destination));
  if (!repo.encrypted || current_keys(repo)) return repo;
  const std::string& repo_id = repo.config->encryption->repo_id;
  crypto::SavedMasterKey saved = BK_TRY(keys.load(repo_id));
  if (!saved.found)
    return fail_user(ErrorKind::Locked, "This backup location is encrypted and locked. Unlock it in BrightKeeper and try again.");
  replace_keys(repo,
               std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(saved.key, repo_id)));
  return repo;
}

Result<SharedRepo> open_repository_shared(context::EngineContext& context, const Destination& destination) {
  OpenCaches& cache = caches(context);
  std::string key = serialize_destination(destination);
  std::shared_ptr<Slot> slot;
  std::vector<std::shared_ptr<Slot>> evicted;
  {
    std::lock_guard lock(cache.slots_mutex);
    for (auto it = cache.slots.begin(); it != cache.slots.end();) {
      bool idle = it->first != key && it->second.use_count() == 1;
      bool stale = false;
      if (idle) {
        std::unique_lock slot_lock(it->second->mutex, std::try_to_lock);
        stale = slot_lock.owns_lock() &&
                (!it->second->value || !fresh(context, it->second->value->second, kOpenRepositoryLifetime));
      }
      if (stale) {
        evicted.push_back(std::move(it->second));
        it = cache.slots.erase(it);
      } else {
        ++it;
      }
    }
    auto& entry = cache.slots[key];
    if (!entry) entry = std::make_shared<Slot>();
    slot = entry;
  }
  evicted.clear();
  std::lock_guard slot_lock(slot->mutex);
  if (slot->value && fresh(context, slot->value->second, kOpenRepositoryLifetime)) {
    BK_TRY_VOID(locate_backup_drive(context, destination));
    return slot->value->first;
  }
  Repo opened = BK_TRY(open_with_context(context, destination));
  auto shared = std::make_shared<const Repo>(std::move(opened));
  slot->value.emplace(shared, now(context));
  return SharedRepo(shared);
}

Result<std::optional<SharedRepo>> open_repository_cached(context::EngineContext& context, const Destination& given) {
  OpenCaches& cache = caches(context);
  std::string key = serialize_destination(given);
  std::optional<Destination> resolved;
  {
    std::lock_guard lock(cache.resolved_mutex);
    if (auto it = cache.resolved.find(key);
        it != cache.resolved.end() && fresh(context, it->second.stored_at, kResolvedDestinationLifetime))
      resolved = it->second.destination;
  }
  if (resolved) {
    if (auto repo = open_repository_shared(context, *resolved)) return std::optional(*repo);
    std::lock_guard lock(cache.resolved_mutex);
    cache.resolved.erase(key);
  }

  Destination destination = given;
  if (auto reachable = ensure_destination_reachable(context.file_system(), destination); !reachable) {
    std::optional<Destination> relocated = relocate_moved_drive(context, destination);
    if (!relocated) return fail(reachable.error());
    destination = std::move(*relocated);
  }
  if (!BK_TRY(holds_repository_of_this_computer(context, destination))) return std::optional<SharedRepo>();
  {
    std::lock_guard lock(cache.resolved_mutex);
    std::erase_if(cache.resolved,
                  [&](const auto& e) { return !fresh(context, e.second.stored_at, kResolvedDestinationLifetime); });
    cache.resolved.insert_or_assign(key, Resolved{destination, now(context)});
  }
  return std::optional(BK_TRY(open_repository_shared(context, destination)));
}

void clear_repository_caches(context::EngineContext& context) {
  OpenCaches& cache = caches(context);
  std::map<std::string, std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(cache.slots_mutex);
    slots.swap(cache.slots);
  }
  std::lock_guard lock(cache.resolved_mutex);
  cache.resolved.clear();
}

}  // namespace bk::repo
