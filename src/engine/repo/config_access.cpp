#include "engine/repo/config_access.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/repo_services.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

std::string config_label(const Repo& repo) { return (repo.root / kConfigFileName).string(); }

using util::as_bytes;

// config.json read from the storage itself, never from the cache.
Result<RepoConfig> read_config_uncached(const Repo& repo) {
  if (!is_provider_repository(repo))
    return read_local_repo_config(repository_store(repo), kConfigFileName, (repo.root / kConfigFileName).string());
  auto bytes = BK_TRY(store::read_repository_object_plain_capped(repository_store(repo), kConfigFileName,
                                                                 kRepoConfigMaxBytes));
  return parse_repo_config(std::span<const std::uint8_t>(bytes), config_label(repo));
}

void empty_cache(const Repo& repo) {
  std::lock_guard lock(repo.config_cache->mutex);
  repo.config_cache->entry.reset();
}

Status write_config(const Repo& repo, const RepoConfig& config) {
  empty_cache(repo);
  std::string text = repo_config_pretty_json(config);
  return store::write_repository_object(repository_store(repo), kConfigFileName, as_bytes(text));
}

bool prefix_covers(std::string_view lease, std::string_view store) {
  while (!lease.empty() && lease.back() == '/') lease.remove_suffix(1);
  while (!store.empty() && store.back() == '/') store.remove_suffix(1);
  return lease.empty() || store == lease || (store.starts_with(lease) && store[lease.size()] == '/');
}

LiveLeases& live_leases(const store::RepoStore& store) { return store.context().repo_services().live_leases; }

}  // namespace

std::uint64_t register_live_lease(const store::RepoStore& store) {
  LiveLeases& live = live_leases(store);
  std::lock_guard lock(live.mutex);
  std::uint64_t generation = live.next_generation++;
  live.leases.push_back({generation, store.storage_identity(), store.prefix});
  return generation;
}

void end_live_lease(const store::RepoStore& store, std::uint64_t generation) {
  LiveLeases& live = live_leases(store);
  std::lock_guard lock(live.mutex);
  std::erase_if(live.leases, [&](const LiveLease& l) { return l.generation == generation; });
}

std::optional<std::uint64_t> active_lease_generation(const store::RepoStore& store) {
  LiveLeases& live = live_leases(store);
  std::lock_guard lock(live.mutex);
  for (const LiveLease& l : live.leases)
    if (l.storage == store.storage_identity() && prefix_covers(l.prefix, store.prefix)) return l.generation;
  return std::nullopt;
}

Result<RepoConfig> read_repo_config(const Repo& repo) {
  if (!is_provider_repository(repo))
    return read_local_repo_config(repository_store(repo), kConfigFileName, (repo.root / kConfigFileName).string());
  std::optional<std::uint64_t> generation = active_lease_generation(repository_store(repo));
  if (generation) {
    std::lock_guard lock(repo.config_cache->mutex);
    if (repo.config_cache->entry && repo.config_cache->entry->second == *generation)
      return repo.config_cache->entry->first;
  }
  RepoConfig config = BK_TRY(read_config_uncached(repo));
  if (generation) {
    std::lock_guard lock(repo.config_cache->mutex);
    repo.config_cache->entry.emplace(config, *generation);
  }
  return config;
}

Result<RepoConfig> reread_config_checked(const Repo& repo) {
  RepoConfig fresh = BK_TRY(read_repo_config(repo));
  if (!repo.config) return fail_other(std::string(kIdentityChanged));
  if (fresh == *repo.config) return fresh;
  if (repo.config->version == 2 && fresh.version == 3) {
    RepoConfig upgraded = *repo.config;
    upgraded.version = 3;
    if (fresh == upgraded) return fresh;
  }
  return fail_other(std::string(kIdentityChanged));
}

Result<std::string> ensure_repository_lineage_id(Repo& repo, const std::string& legacy_id) {
  RepoConfig config = BK_TRY(reread_config_checked(repo));
  if (config.encryption) return config.encryption->repo_id;
  if (config.lineage_id) return *config.lineage_id;
  config.lineage_id = BK_TRY(new_random_id_hex());
  if (std::find(config.legacy_repo_ids.begin(), config.legacy_repo_ids.end(), legacy_id) ==
      config.legacy_repo_ids.end())
    config.legacy_repo_ids.push_back(legacy_id);
  BK_TRY_VOID(validate_repo_config(config));
  BK_TRY_VOID(write_config(repo, config));
  std::string id = *config.lineage_id;
  repo.config = std::move(config);
  return id;
}

std::string repo_config_pretty_json(const RepoConfig& config) { return repo_config_text(config); }

Status upgrade_repository_format(Repo& repo) {
  RepoConfig current = BK_TRY(reread_config_checked(repo));
  if (current.version == 3) return {};
  if (current.version != 2) return fail_user(ErrorKind::RepoReadOnly, std::string(kOlderFormatReason));
  RepoConfig upgraded = current;
  upgraded.version = 3;
  BK_TRY_VOID(validate_repo_config(upgraded));
  BK_TRY_VOID(write_config(repo, upgraded));
  auto stored = read_config_uncached(repo);
  if (stored && *stored == upgraded) {
    std::fprintf(stderr, "[brightkeeper] updated a backup location from format v2 to v3\n");
    return {};
  }
  // The new settings were written; what is there now is not what was written.
  return fail_other(
      "The backup location's settings changed while its format was being updated. BrightKeeper wrote the updated "
      "settings, but they did not read back as written; close and reopen the backup location, then try again.");
}

std::optional<RepoConfig> read_live_migration_config(std::vector<std::uint8_t> bytes) {
  auto config = parse_repo_config(std::span<const std::uint8_t>(bytes), "live migration config.json");
  std::vector<std::uint8_t>().swap(bytes);
  if (!config) return std::nullopt;
  return *config;
}

std::optional<RepoConfig> parse_live_encryption_config(std::vector<std::uint8_t> bytes) {
  auto config = parse_repo_config(std::span<const std::uint8_t>(bytes), "live encryption config.json");
  std::vector<std::uint8_t>().swap(bytes);
  if (!config) return std::nullopt;
  return *config;
}

std::optional<RepoConfig> read_live_encryption_config_at(platform::FileSystem& files, const fs::path& folder) {
  auto bytes = files::read_regular_file_bounded(folder / kConfigFileName, "live encryption config.json",
                                                kRepoConfigMaxBytes + 1, files);
  if (!bytes) return std::nullopt;
  return parse_live_encryption_config(std::move(*bytes));
}

}  // namespace bk::repo
