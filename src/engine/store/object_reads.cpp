#include "engine/store/object_reads.hpp"

#include "engine/backend/local_folder_access.hpp"
#include "engine/store/store_backend_access.hpp"
#include "engine/store/store_services.hpp"

namespace bk::store {
namespace {

EngineError object_not_found(std::string_view key) {
  return EngineError::user(ErrorKind::NotFound, "object not found: " + std::string(key));
}

}  // namespace

RepositoryRangeReadStats& repository_range_read_stats(const RepoStore& store) {
  return store_services(store).range_read_stats;
}

Result<Bytes> read_repository_object_range(const RepoStore& store, std::string_view key, std::uint64_t offset,
                                           std::uint64_t length) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  Bytes bytes = BK_TRY(StoreBackendAccess::of(store).read_range(bkey, offset, length));
  RepositoryRangeReadStats& stats = repository_range_read_stats(store);
  stats.reads.fetch_add(1, std::memory_order_relaxed);
  stats.bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
  if (key.starts_with("packs/")) {
    stats.pack_reads.fetch_add(1, std::memory_order_relaxed);
    stats.pack_bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
  }
  return bytes;
}

Result<std::uint64_t> repository_object_size(const RepoStore& store, std::string_view key) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  std::optional<std::uint64_t> size = BK_TRY(StoreBackendAccess::of(store).stat(bkey));
  if (!size) return fail(object_not_found(key));
  return *size;
}

Status sync_repository_key(const RepoStore& store, std::string_view key) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  const backend::LocalFolderAccess* local = StoreBackendAccess::of(store).local_folder();
  return local ? local->flush_folder_of(bkey) : Status{};
}

}  // namespace bk::store
