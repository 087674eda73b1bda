#include "engine/store/object_reads.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "engine/store/key_rules.hpp"
#include "platform/os_error.hpp"

namespace bk::store {
namespace {

Result<std::string> checked_backend_key(const RepoStore& store, std::string_view key) {
  BK_TRY_VOID(validate_repository_relative_key(store.prefix, kBackendPrefixLabel));
  BK_TRY_VOID(validate_repository_relative_key(key, kRelativeKeyLabel));
  return repository_backend_key(store.prefix, key);
}

EngineError object_not_found(std::string_view key) {
  return EngineError::user(ErrorKind::NotFound, "object not found: " + std::string(key));
}

}  // namespace

RepositoryRangeReadStats& repository_range_read_stats() {
  static RepositoryRangeReadStats stats;
  return stats;
}

Result<Bytes> read_repository_object_range(const RepoStore& store, std::string_view key, std::uint64_t offset,
                                           std::uint64_t length) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  Bytes bytes = BK_TRY(store.backend->read_range(bkey, offset, length));
  RepositoryRangeReadStats& stats = repository_range_read_stats();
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
  if (auto path = store.backend->local_path(bkey)) {
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return fail(object_not_found(key));
      return fail(platform::io_error_from_errno(err));
    }
    return static_cast<std::uint64_t>(st.st_size);
  }
  auto size = store.backend->object_size(bkey);
  if (!size && size.error().is_not_found()) return fail(object_not_found(key));
  return size;
}

Status sync_repository_key(const RepoStore& store, std::string_view key) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return store.backend->sync_parent(bkey);
}

}  // namespace bk::store
